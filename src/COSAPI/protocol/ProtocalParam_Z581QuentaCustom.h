#pragma once
// The framing record of the customer key's index-file write: the command
// type 70 05 in place of 70 04.
#include "ProtocalParam_Z581Quenta.h"

class ProtocalParam_Z581QuentaCustom : public ProtocalParam_Z581Quenta {
public:
    static constexpr uint8_t INDEX_FILE_COMMAND_TYPE[2] = {0x70, 0x05};

    ProtocalParam_Z581QuentaCustom() {
        commandType[0] = INDEX_FILE_COMMAND_TYPE[0];
        commandType[1] = INDEX_FILE_COMMAND_TYPE[1];
    }
};
