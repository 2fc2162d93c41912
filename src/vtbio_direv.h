#pragma once
#include <biometric_common.h>

extern "C" int ops_configure(bio_dev* dev, GKeyFile* conf);
