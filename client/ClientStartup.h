#pragma once

class Client;

// Creates "Quorbelin.Client" and writes its start-up properties
// (ConvertUtf8 = 1, then DisableFormatting = 0). Any failure, of whatever
// kind, leaves the handle not-loaded (releasing an instance already made)
// and returns false.
bool createConfiguredClient(Client &client);
