// The fuzz targets link simdjson's library as usual (the program opens it
// when first used, see src/records/json_library.cpp): it is always open.
#include "records/json_library.h"

bool JsonLibraryOpen(std::string& /*why*/) { return true; }
