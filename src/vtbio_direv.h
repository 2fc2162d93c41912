#pragma once
// The service's entry points. ops_configure is the library's one exported
// function; it installs all the others in the service's device record.
#include <biometric_common.h>

extern "C" int ops_configure(bio_dev* dev, GKeyFile* conf);

int ops_driver_init(bio_dev* dev);
void ops_free(bio_dev* dev);
int ops_discover(bio_dev* dev);
int ops_open(bio_dev* dev);
void ops_close(bio_dev* dev);
int ops_enroll(bio_dev* dev, OpsActions action, int uid, int idx, char* idxName);
int ops_verify(bio_dev* dev, OpsActions action, int uid, int idx);
// The matched user's uid (>= 0) on a match; -1 when the identification
// failed or matched nobody.
int ops_identify(bio_dev* dev, OpsActions action, int uid, int idxStart, int idxEnd);
feature_info* ops_search(bio_dev* dev, OpsActions action, int uid, int idxStart, int idxEnd);
int ops_clean(bio_dev* dev, OpsActions action, int uid, int idxStart, int idxEnd);
feature_info* ops_get_feature_list(bio_dev* dev, OpsActions action, int uid, int idxStart,
                                   int idxEnd);
int ops_stop_by_user(bio_dev* dev, int waitingMs);
const char* ops_get_dev_status_mesg(bio_dev* dev);
const char* ops_get_ops_result_mesg(bio_dev* dev);
const char* ops_get_notify_mid_mesg(bio_dev* dev);
void ops_attach(bio_dev* dev);
void ops_detach(bio_dev* dev);

// Status values the entry points report.
enum VtbioStatus : int {
    VTBIO_OPEN_SUCCESS = 100,
    VTBIO_OPEN_DOING = 101,
    VTBIO_OPEN_FAIL = 101,
    VTBIO_NOTIFY_OPENING = 1091,
    VTBIO_ENROLL_SUCCESS = 200,
    VTBIO_ENROLL_DOING = 201,
    VTBIO_ENROLL_FAIL = 202,
    VTBIO_VERIFY_DOING = 301,
    VTBIO_VERIFY_FAIL = 302,
    VTBIO_IDENTIFY_DOING = 401,
    VTBIO_IDENTIFY_FAIL = 402,
    VTBIO_SEARCH_DOING = 601,
    VTBIO_SEARCH_FAIL = 602,
    VTBIO_CLEAN_SUCCESS = 700,
    VTBIO_CLEAN_DOING = 701,
    VTBIO_CLEAN_FAIL = 701,
    VTBIO_FLIST_SUCCESS = 800,
    VTBIO_FLIST_DOING = 801,
    VTBIO_FLIST_FAIL = 801,
    VTBIO_CLOSE_DOING = 1001,
};
