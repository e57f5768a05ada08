// The data provider and the model operations that later stages of the Open XML model build:
// each answers kErrNotImplemented meanwhile.
#include "core/vstring.h"
#include "wordproc/ooxml/xml-word-model.h"
