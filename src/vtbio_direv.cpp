// The plug-in's entry points. The service loads the library and calls
// ops_configure, the one exported symbol, which installs everything else.
#include "vtbio_direv.h"

extern "C" __attribute__((visibility("default"))) int ops_configure(bio_dev* dev, GKeyFile* conf) {
    (void)dev;
    (void)conf;
    return -1;
}
