// A driver that answers every operation at once, as if a module had matched
// or stored the finger that very moment, and touches no device, file or
// database of its own: the floor of the service's own cost (its client,
// D-Bus, polkit and its bookkeeping) against which the measurement of the
// real driver is read. Built for that measurement only; never installed.
#include <biometric_common.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) int ops_configure(bio_dev* dev, GKeyFile* conf);

namespace {

char g_name[] = "vt209floor";
char g_fullName[] = "VT209 measurement floor (answers at once)";
// No USB ids: the service watches nothing for it; one all-zero entry ends
// the table.
usb_id g_noIds[1] = {};

void done(bio_dev* dev, int result) {
    bio_set_dev_status(dev, 0);
    bio_set_ops_abs_result(dev, result);
    bio_set_notify_abs_mid(dev, result);
}

int driverInit(bio_dev*) { return 0; }
void freeDriver(bio_dev*) {}
int discover(bio_dev*) { return 1; }
int openDevice(bio_dev* dev) {
    done(dev, 100);
    return 0;
}
void closeDevice(bio_dev* dev) { bio_set_dev_status(dev, 0); }
int enroll(bio_dev* dev, OpsActions, int, int, char*) {
    done(dev, 200);
    return 0;
}
int verify(bio_dev* dev, OpsActions, int, int) {
    done(dev, 300);
    return 0;
}
int identify(bio_dev* dev, OpsActions, int uid, int, int) {
    done(dev, 400);
    return uid;
}
feature_info* search(bio_dev* dev, OpsActions, int, int, int) {
    done(dev, 601);
    return nullptr;
}
int clean(bio_dev* dev, OpsActions, int, int, int) {
    done(dev, 700);
    return 0;
}
feature_info* featureList(bio_dev* dev, OpsActions, int, int, int) {
    done(dev, 800);
    return nullptr;
}
int stop(bio_dev*, int) { return 0; }
const char* noText(bio_dev*) { return nullptr; }
void attach(bio_dev*) {}
void detach(bio_dev*) {}

}  // namespace

int ops_configure(bio_dev* dev, GKeyFile* conf) {
    dev->driver_id = bio_get_empty_driver_id();
    dev->device_name = g_name;
    dev->full_name = g_fullName;
    dev->drv_api_version = {0, 10, 2};
    dev->bioinfo.biotype = BioT_FingerPrint;
    dev->bioinfo.stotype = StoT_Mix;
    dev->bioinfo.eigtype = EigT_Data;
    dev->bioinfo.vertype = VerT_Hardware;
    dev->bioinfo.idtype = IdT_Hardware;
    dev->bioinfo.bustype = BusT_USB;
    dev->usb_info.id_table = g_noIds;
    dev->usb_info.driver_data = 0;
    dev->ops_configure = ops_configure;
    dev->ops_driver_init = driverInit;
    dev->ops_free = freeDriver;
    dev->ops_discover = discover;
    dev->ops_open = openDevice;
    dev->ops_close = closeDevice;
    dev->ops_capture = nullptr;
    dev->ops_enroll = enroll;
    dev->ops_verify = verify;
    dev->ops_identify = identify;
    dev->ops_search = search;
    dev->ops_clean = clean;
    dev->ops_get_feature_list = featureList;
    dev->ops_feature_rename = nullptr;
    dev->ops_stop_by_user = stop;
    dev->ops_get_dev_status_mesg = noText;
    dev->ops_get_ops_result_mesg = noText;
    dev->ops_get_notify_mid_mesg = noText;
    dev->ops_attach = attach;
    dev->ops_detach = detach;
    bio_set_dev_status(dev, 0);
    bio_set_ops_result(dev, 0);
    bio_set_notify_mid(dev, 0);
    dev->enable = bio_dev_is_enable(dev, conf);
    return 0;
}
