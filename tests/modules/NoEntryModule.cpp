// A shared object that loads but is not an automation module.
extern "C" __attribute__((visibility("default"))) int qb_not_an_entry_point() { return 0; }
