#pragma once
// Per-sensor settings of the algorithm: the names of the sensor types and the
// table that fills the option record for one type.
#include <cstdint>

#include "g3_sys.h"

constexpr uint32_t G3_SENSOR_NAME_COUNT = 37;
// Names of sensor types 0 to 36, as printed at initialisation.
extern const char* const SENSOR_NAME[G3_SENSOR_NAME_COUNT];

// Learned match predictors a sensor type can install.
enum class g3_predictor : uint8_t {
    none,
    DO523_55x10,
    ZI525_17x17_dist486,
    DU616_45x8,
    ZI525_dist486,
    RU528_50x10,
    VU617_42x9,
};

// Learned descriptors a sensor type can install.
enum class g3_descriptor_model : uint8_t {
    none,
    VU617_18x18,
};

// Fills the record for a sensor type: base values first, then the type's
// overrides and callbacks, then the saved copies. 0 for a known type; -1002
// for an unknown type (the record then holds the base values) or a null record.
// The match_predictor_callback slot keeps its content for types without a
// predictor.
int g3api_set_opt(uint32_t sensorType, g3_option* option);

// The learned models a sensor type's row names (none for unknown types).
g3_predictor g3_sensor_predictor(uint32_t sensorType);
g3_descriptor_model g3_sensor_descriptor(uint32_t sensorType);

// The callbacks the option record receives for a model (null for none).
g3_match_predictor_fn g3_predictor_callback(g3_predictor model);
g3_descriptor_fn g3_descriptor_callback(g3_descriptor_model model);
