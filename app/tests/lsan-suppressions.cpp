// What the leak checker must not report in the screens' tests: the flick recognizer Qt makes
// for a kinetic list (QScroller::grabGesture, the slide picker's) is kept by Qt's gesture
// manager to the end of the process, as ostrane's own suppressions say.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QScroller::grabGesture\n";
}
