// Must not compile: the parameter sets do not depend on the dashboard, so
// the dashboard's headers are not on their include path (the build's walls,
// cmake/StationFolders.cmake). The test that builds this expects the
// compiler to say the header is not found.
#include "dashboard/series.h"
#include "params/param_set.h"
