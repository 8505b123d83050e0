// An application library built against a piece that is not there, as a stale app.so would be.

#include "app_entry.h"

extern "C" int vantor_missing_piece();

extern "C" __attribute__((visibility("default"))) int
vantor_app_main(const VantorEntryContext* context) {
    return context ? vantor_missing_piece() : 1;
}
