// Passes the arguments to lexora::process_main and returns its result as exit status.
int main(int argc, char** argv);
#include "src/entry.hpp"
int main(int argc, char** argv) { return lexora::process_main(argc, argv); }
