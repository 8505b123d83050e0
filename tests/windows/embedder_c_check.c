/* The embedding interface is C: this file only has to compile as C. */
#include "embedder.h"

VantorEngineRef vantorCheckCreate(const VantorEngineProperties* properties);

VantorEngineRef vantorCheckCreate(const VantorEngineProperties* properties) {
    return VantorEngineCreate(properties);
}
