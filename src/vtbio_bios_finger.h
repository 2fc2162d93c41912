#pragma once
// BIOS-finger mode: a system user's finger is the module slot the machine's
// firmware assigned to that user, found through the firmware user table and
// the configuration's "bios_fingers", without any entry in the service's
// feature database.
#include <biometric_common.h>
#include <biometric_storage.h>

#include <cstddef>

#include "COSAPIDef.h"
#include "COSReturnCode.h"
#include "vtbio_database.h"

// The user's one candidate: a new list of one index record holding the
// firmware finger's slot (free with FingerDevice::freeFPList).
COSRet vtbio_bios_finger_read(bio_dev* dev, int uid, _COSAPI_FPRecord** list, size_t* count);
// Service features of the records, named "finger_<uid>_<position>", the last
// record first.
COSRet vtbio_bios_records_2_infolist(bio_dev* dev, int uid, const _COSAPI_FPRecord* records,
                                     size_t count, feature_info** out);
COSRet vtbio_bios_verify_results_2_infolist(bio_dev* dev, int uid,
                                            const _COSAPI_VerifyFPResult* results, size_t count,
                                            feature_info** out);
// The feature list of the user's firmware finger.
COSRet vtbio_bios_read_infolist(bio_dev* dev, int uid, feature_info** out);

// vtbio_bios_finger_read with the module's state given by the caller.
COSRet vtbio_bios_finger_read_on(bio_dev* dev, const vtbio_module_view& module, int uid,
                                 _COSAPI_FPRecord** list, size_t* count);
