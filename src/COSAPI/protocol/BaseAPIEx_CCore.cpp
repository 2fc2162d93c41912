/*
 * Both defaulted: the framed base makes the CCore codec and carries exchanges.
 */
#include "BaseAPIEx_CCore.h"

BaseAPIEx_CCore::BaseAPIEx_CCore() = default;

BaseAPIEx_CCore::~BaseAPIEx_CCore() = default;
