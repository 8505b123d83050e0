#pragma once

// What leaves the library `app`. It is built with hidden visibility, so only what carries
// VANTOR_APP_EXPORT can be reached from outside: the entry the engine looks up by name, and the
// classes and functions that tests and benchmarks use.

#include <QtGlobal>

#if defined(app_EXPORTS)
#define VANTOR_APP_EXPORT Q_DECL_EXPORT
#else
#define VANTOR_APP_EXPORT Q_DECL_IMPORT
#endif
