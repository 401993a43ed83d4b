// A library that serves no classes: it exports none of the server functions.
extern "C" __attribute__((visibility("default"))) int QnNotServerAnswer() {
    return 42;
}
