#pragma once

class Client;

// Creates "Quorbelin.Client" and writes its start-up properties
// (ConvertUtf8 = 1, then DisableFormatting = 0). Any failure, of whatever
// kind, leaves the handle not-loaded (releasing an instance already made),
// writes its reason as one line on standard error (the operator's message
// stays the same whatever the reason) and returns false.
bool createConfiguredClient(Client &client);
