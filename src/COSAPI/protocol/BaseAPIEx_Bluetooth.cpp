/*
 * Both defaulted: the framed base makes the codec and carries exchanges.
 */
#include "BaseAPIEx_Bluetooth.h"

BaseAPIEx_Bluetooth::BaseAPIEx_Bluetooth() = default;

BaseAPIEx_Bluetooth::~BaseAPIEx_Bluetooth() = default;
