#pragma once

#include <QIcon>

// The program's icon at 16, 32 and 48 pixels, drawn in code so that start-up
// needs no image decoder: a blue tile with a white bar and a yellow arrow.
QIcon appIcon();
