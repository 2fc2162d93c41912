#pragma once
// The driver's identity on this machine. The reverse-domain identifier names
// the configuration file in the service's driver folder and the folder of the
// host templates.
#define VTBIO_DRIVER_IDENTIFIER "com.veltrane.vt209"
#define VTBIO_DRIVER_FOLDER "/usr/lib/biometric-authentication/drivers/vt209/"
#define VTBIO_CONFIG_FILE VTBIO_DRIVER_FOLDER VTBIO_DRIVER_IDENTIFIER ".json"

// Tests point the driver at a configuration of their own through this
// environment variable; it is read only when set (and never in a privileged
// set-id process).
#define VTBIO_CONFIG_PATH_ENV "VTBIO_CONFIG_PATH"

// The folder of the finger record files, one sub-folder per name. Tests put
// the store in a scratch folder through the environment variable, read like
// the configuration path's.
#define VTBIO_STORAGE_FOLDER "/etc/veltrane/vt209/storage/"
#define VTBIO_STORAGE_FOLDER_ENV "VTBIO_STORAGE_FOLDER"
