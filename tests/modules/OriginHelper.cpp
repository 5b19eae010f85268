// A library that a module brings along beside itself, found through the
// module's run path $ORIGIN.
extern "C" __attribute__((visibility("default"))) int qbtest_helper_value() { return 42; }
