// What every benchmark program sets up around its benchmarks.
#pragma once

namespace kestrum {

// English, without the platform keychain: the figures are the program's,
// not the desktop's keychain or the machine's language.
void useEnglishWithoutKeychain();

// Widgets are drawn offscreen unless a platform is named.
void useOffscreenUnlessAsked();

// The program's look on a widget application: the Fusion style, its
// English font and the light theme, as the program starts with them.
void useProgramLook();

// Runs the benchmarks the command line asks for; 1 when it holds an option
// Google Benchmark does not know.
int runBenchmarks(int argc, char **argv);

} // namespace kestrum
