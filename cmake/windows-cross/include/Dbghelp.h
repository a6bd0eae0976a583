// The framework names this header with the capital that Windows' case-blind file system accepts.
#include <dbghelp.h>
