#pragma once

#include <QFont>

// The window's font: Tahoma, 11 pixels, regular. When the system has no
// Tahoma, the one Debian's fonts-wine package ships is registered first;
// without either, the toolkit's nearest match stands in.
QFont benchFont();
