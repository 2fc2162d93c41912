// The whole COS-type table through the factory: for every COS type from 0
// to 227 the class of the transport, the transport's settings and the class
// of every API object of the connection. The expectations are written per
// core class, as the device families are documented, and joined to the COS
// types here; they do not come from the factory's own table.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "BaseAPIEx_HIDBase.h"
#include "BaseAPIEx_SPIKey.h"
#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_WBFKey.h"
#include "COSFactory.h"
#include "COSInstance.h"

namespace {

// The class and objects of one core. nullptr: the connection has no object
// of that kind.
struct CoreObjects {
    // Name by which the rows of kCOSTypes refer to this row; objectsOf compares it with strcmp, so
    // the spelling must match the core column of kCOSTypes exactly, and a duplicate name would let
    // the first row win.
    const char* core;
    // Expected class of baseAPI(), written as the demangled name that className produces, so a
    // class inside a namespace would need its qualified name here; the table test also uses the
    // real transport object for the dynamic_cast checks of the settings.
    const char* transport;
    // Expected class of fpAPI(); like every column after transport, nullptr here becomes "(none)"
    // through expected(), the same text className gives for a null object, so nullptr asserts that
    // the accessor returns null.
    const char* fp;
    // Expected class of authAPI(); in kCores only disk cores give one, e.g. FPDiskType1Core,
    // VudiDiskCore, Safe2DiskCore and CCoreTFCore.
    const char* auth;
    // Expected class of devAPI(); every row of kCores names one, so each core in the table is
    // expected to have a device object.
    const char* dev;
    // Expected class of skfAPI(); set for the SKF rows and QuentaZ581Core, null elsewhere.
    const char* skf;
    // Expected class of diskAPI(); set only for the disk cores, which usually also give auth and
    // fp objects, though SafeDiskCore and CCoreBlockDiskCore give a disk object without an fp
    // object.
    const char* disk;
    // Expected class of testAPI(); the WBF fingerprint rows name TestAPI_WBFFPModule, while the
    // loaders and most pure rows leave it null.
    const char* test;
    // Expected class of readerAPI(); only HIDMultiCardCore and CCIDCommonCore set it, which is why
    // the CCID loader test expects null for its reader object.
    const char* reader;
    // Expected class of pnvbAPI(); only CCoreTFCore sets it.
    const char* pnvb;
    // Expected class of taxAPI(); only TaxDiskCore sets it, on top of the same objects
    // FPDiskRZKTCore has.
    const char* tax;
    // Expected class of printerAPI(); only BluetoothPrinterCore sets it.
    const char* printer;
    // Expected class of qmxvAPI(); set for the QMXV rows, e.g. WBFQMXVMOCFPModuleCore names
    // QMXVAPI_WBFMOH160FPModule and HIDQMXVMOCFPModuleCore names QMXVAPI_HIDMOCFPModule.
    const char* qmxv;
    // Expected class of spiAPI(); only USBMockSPICore sets it, though SKFSPIKeyCore has an SPI
    // transport.
    const char* spi;
};

// Rows are found by name, not by position, so their order carries no meaning; each initializer is
// positional in field order (core, transport, then the twelve API kinds), so a row with one string
// too few still compiles, leaves spi null and shifts every later string one column to the left.
// Many cores share a transport class, e.g. every row whose core begins with WBF names
// BaseAPIEx_WBFKey, and that is what lets the settings checks below apply one rule to all of them.
const CoreObjects kCores[] = {
    {"WBFMOCDataFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOCDataFPModule", nullptr, "DevAPI_WBFMOCFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOCDataAdvFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOCDataAdvFPModule", nullptr, "DevAPI_WBFMOCFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOCSecureFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOCSecureFPModule", nullptr, "DevAPI_WBFMOCFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOCFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOCFPModule", nullptr, "DevAPI_WBFMOCFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOCFPModulePureCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFMOCFPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOCAdvFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOCAdvFPModule", nullptr, "DevAPI_WBFMOCFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFQMXVMOCFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOCFPModule", nullptr, "DevAPI_WBFMOCFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, "QMXVAPI_WBFMOH160FPModule", nullptr},
    {"WBFMOHG3FPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOHG3FPModule", nullptr, "DevAPI_WBFMOHG3FPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOHG3FPModulePureCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOHG3FPModule", nullptr, "DevAPI_WBFMOHG3FPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOHFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOHFPModule", nullptr, "DevAPI_WBFMOHFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOHFPModulePureCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFMOHFPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOH160FPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOH160FPModule", nullptr, "DevAPI_WBFMOH160FPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOH160FPModulePureCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFMOH160FPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFQMXVMOH160FPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOH160FPModule", nullptr, "DevAPI_WBFMOH160FPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, "QMXVAPI_WBFMOH160FPModule", nullptr},
    {"WBFQMXVMOH160FPModulePureCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFMOH160FPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, "QMXVAPI_WBFMOH160FPModule", nullptr},
    {"WBFMOH96FPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOH96FPModule", nullptr, "DevAPI_WBFMOH96FPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOH96FPModulePureCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFMOH96FPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOSFPModuleCore", "BaseAPIEx_WBFKey", "FPAPI_WBFMOSFPModule", nullptr, "DevAPI_WBFMOSFPModule", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFMOSFPModulePureCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFMOSFPModulePure", nullptr, nullptr, "TestAPI_WBFFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFFPLoader2Core", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFFPLoader2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WBFFPLoaderCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_WBFFPLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"USBDuroBootLoaderCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_USBDuroBootLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"USBDownloadToolCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_USBDownloadTool", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"USBLockModuleCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_USBLockModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"USBNextNBCore", "BaseAPIEx_WBFKey", nullptr, nullptr, "DevAPI_NextNB", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"USBMockSPICore", "BaseAPIEx_USBMockSPI", nullptr, nullptr, "DevAPI_USBMockSPI", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SPIAPI_WBFFPModule"},
    {"CCIDFPLoaderCore", "BaseAPIEx_CCIDKey", nullptr, nullptr, "DevAPI_CCIDFPLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MassBrennK577Core", "BaseAPIEx_BrennModule", "FPAPI_BrennModule", nullptr, "DevAPI_BrennModule", nullptr, nullptr, "TestAPI_BrennModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MassBrennK577PureCore", "BaseAPIEx_BrennModule", nullptr, nullptr, "DevAPI_BrennModulePure", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOCFPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOCFPModule", nullptr, "DevAPI_SerialMOCFPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialFPModulePureCore", "BaseAPIEx_SerialFPModule", nullptr, nullptr, "DevAPI_SerialMOCFPModulePure", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOCAdvFPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOCAdvFPModule", nullptr, "DevAPI_SerialMOCFPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOCDataAdvFPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOCDataAdvFPModule", nullptr, "DevAPI_SerialMOCFPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOHG3FPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOHG3FPModule", nullptr, "DevAPI_SerialMOHG3FPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOHG3FPModulePureCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOHG3FPModule", nullptr, "DevAPI_SerialMOHG3FPModulePure", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOH80FPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOH80FPModule", nullptr, "DevAPI_SerialMOH80FPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOHFPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOHFPModule", nullptr, "DevAPI_SerialMOHFPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialMOSFPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialMOSFPModule", nullptr, "DevAPI_SerialMOHFPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialBIOSFPModuleCore", "BaseAPIEx_SerialFPModule", "FPAPI_SerialBIOSFPModule", nullptr, "DevAPI_SerialMOHFPModule", nullptr, nullptr, "TestAPI_SerialFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialSimpleFPModuleCore", "BaseAPIEx_SerialSimple", nullptr, nullptr, "DevAPI_SerialSimple", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialLockFPModuleCore", "BaseAPIEx_SerialLockFPModule", nullptr, nullptr, "DevAPI_SerialLockFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialLock2FPModuleCore", "BaseAPIEx_SerialLockFPModule", nullptr, nullptr, "DevAPI_SerialLock2FPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialFPLoaderCore", "BaseAPIEx_SerialFPModule", nullptr, nullptr, "DevAPI_SerialFPLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialFP2LoaderCore", "BaseAPIEx_SerialFPModule", nullptr, nullptr, "DevAPI_SerialFP2Loader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialFPLock2LoaderCore", "BaseAPIEx_SerialLockFPModule", nullptr, nullptr, "DevAPI_SerialLock2Loader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SerialN471LoaderCore", "BaseAPIEx_SerialTMC", nullptr, nullptr, "DevAPI_SerialN471Loader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDMOCFPModuleCore", "BaseAPIEx_HIDKey", "FPAPI_HIDMOCFPModule", nullptr, "DevAPI_HIDMOCFPModule", nullptr, nullptr, "TestAPI_HIDFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDFPModulePureCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDMOCFPModulePure", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDQMXVMOCFPModuleCore", "BaseAPIEx_HIDKey", "FPAPI_HIDMOCFPModule", nullptr, "DevAPI_HIDMOCFPModule", nullptr, nullptr, "TestAPI_HIDFPModule", nullptr, nullptr, nullptr, nullptr, "QMXVAPI_HIDMOCFPModule", nullptr},
    {"HIDLockFPModuleCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDLockFPModule", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDLockFPLoaderCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDLockFPLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFCore", "BaseAPIEx_HIDKey", "FPAPI_SKFKey", nullptr, "DevAPI_SKFKey", "SKFAPI_SKFKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFMOSKeyCore", "BaseAPIEx_HIDKey", "FPAPI_HIDMOSSKFModule", nullptr, "DevAPI_SKFKey", "SKFAPI_SKFKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFUKeyCore", "BaseAPIEx_WBFKey", "FPAPI_SKFUKey", nullptr, "DevAPI_SKFUKey", "SKFAPI_SKFUKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFAdvUKeyCore", "BaseAPIEx_WBFKey", "FPAPI_SKFAdvUKey", nullptr, "DevAPI_SKFUKey", "SKFAPI_SKFUKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFUartUKeyCore", "BaseAPIEx_WBFKey", "FPAPI_SKFUartUKey", nullptr, "DevAPI_SKFUartUKey", "SKFAPI_SKFUartUKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFAdvUartUKeyCore", "BaseAPIEx_WBFKey", "FPAPI_SKFAdvUartUKey", nullptr, "DevAPI_SKFUartUKey", "SKFAPI_SKFUartUKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFSPIKeyCore", "BaseAPIEx_SPIKey", "FPAPI_SKFSPIKey", nullptr, "DevAPI_SKFSPIKey", "SKFAPI_SKFSPIKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFSerialCore", "BaseAPIEx_SerialFPModule", "FPAPI_SKFSerial", nullptr, "DevAPI_SKFSerial", "SKFAPI_SKFSerial", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SKFAdvSerialCore", "BaseAPIEx_SerialFPModule", "FPAPI_SKFAdvSerial", nullptr, "DevAPI_SKFSerial", "SKFAPI_SKFSerial", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QuentaZ581Core", "BaseAPIEx_Z581Quenta", nullptr, nullptr, "DevAPI_Z581Quenta", "SKFAPI_Z581Quenta", nullptr, "TestAPI_Z581Quenta", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"OrvaneCore", "BaseAPIEx_HIDKey", "FPAPI_Key", nullptr, "DevAPI_HIDKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"OrvaneUKeyCore", "BaseAPIEx_HIDKey", "FPAPI_Key", nullptr, "DevAPI_HIDKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPModuleCore", "BaseAPIEx_HIDKey", "FPAPI_ModuleKey", nullptr, "DevAPI_ModuleKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDKeyboardCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDLegacyKeyCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDLegacyKey", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDFidoCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDFido", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDMultiCardCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_HIDMultiCard", nullptr, nullptr, nullptr, "ReaderAPI_HIDMultiCard", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"EWalletLoaderCore", "BaseAPIEx_HIDKey", nullptr, nullptr, "DevAPI_EWalletLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HIDEWalletCore", "BaseAPIEx_HIDEWallet", nullptr, nullptr, "DevAPI_HIDEWallet", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPDiskAlcorCore", "BaseAPIEx_VudiVT", "FPAPI_FPDiskBase", "AuthAPI_FPDiskBase", "DevAPI_FPDiskBase", nullptr, "DiskAPI_FPDiskBase", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPDiskType1Core", "BaseAPIEx_VudiVT", "FPAPI_FPDiskType1", "AuthAPI_FPDiskType1", "DevAPI_FPDiskType1", nullptr, "DiskAPI_FPDiskType1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPDiskType2Core", "BaseAPIEx_VudiVT", "FPAPI_FPDiskType2", "AuthAPI_FPDiskType2", "DevAPI_FPDiskType2", nullptr, "DiskAPI_FPDiskType2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPDiskType3Core", "BaseAPIEx_VudiVT", "FPAPI_FPDiskType3", "AuthAPI_FPDiskType3", "DevAPI_FPDiskType3", nullptr, "DiskAPI_FPDiskType3", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPDiskRZKTCore", "BaseAPIEx_VudiVT", "FPAPI_FPDiskRZKT", "AuthAPI_FPDiskRZKT", "DevAPI_FPDiskRZKT", nullptr, "DiskAPI_FPDiskRZKT", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"TaxDiskCore", "BaseAPIEx_VudiVT", "FPAPI_FPDiskRZKT", "AuthAPI_FPDiskRZKT", "DevAPI_FPDiskRZKT", nullptr, "DiskAPI_FPDiskRZKT", nullptr, nullptr, nullptr, "TaxAPI_TaxDisk", nullptr, nullptr, nullptr},
    {"FPDiskTestCOSCore", "BaseAPIEx_VudiVT", nullptr, nullptr, "DevAPI_FPDiskTestCOS", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FPDiskLoaderCore", "BaseAPIEx_SimpleDisk", nullptr, nullptr, "DevAPI_FPDiskLoader", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"VudiDiskCore", "BaseAPIEx_Vudi", "FPAPI_VudiDisk", "AuthAPI_VudiDisk", "DevAPI_VudiDisk", nullptr, "DiskAPI_VudiDisk", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"SafeDiskCore", "BaseAPIEx_SafeDisk", nullptr, nullptr, "DevAPI_SafeDisk", nullptr, "DiskAPI_SafeDisk", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Safe2DiskCore", "BaseAPIEx_SafeDisk", nullptr, "AuthAPI_Safe2Disk", "DevAPI_SafeDisk", nullptr, "DiskAPI_Safe2Disk", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CCIDCommonCore", "BaseAPIEx_CCIDKey", nullptr, nullptr, "DevAPI_CCIDCommon", nullptr, nullptr, nullptr, "ReaderAPI_CCIDCommon", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"BluetoothKeyboardCore", "BaseAPIEx_Bluetooth", nullptr, nullptr, "DevAPI_BluetoothKeyboard", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"BluetoothPrinterCore", "BaseAPIEx_Bluetooth", nullptr, nullptr, "DevAPI_BluetoothPrinter", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "PrinterAPI_BluetoothPrinter", nullptr, nullptr},
    {"CCoreTFCore", "BaseAPIEx_CCore", nullptr, "AuthAPI_CCoreTF", "DevAPI_CCoreTF", nullptr, nullptr, nullptr, nullptr, "PNVBAPI_CCoreTF", nullptr, nullptr, nullptr, nullptr},
    {"CCoreBlockDiskCore", "BaseAPIEx_CCoreCryptStore", nullptr, nullptr, "DevAPI_CCoreBlockDisk", nullptr, "DiskAPI_CCoreBlockDisk", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// One COS type: its core (nullptr: none) and the constants that show on the
// transport: the USB WBF pause and interrupt wait, the serial wake prefix.
struct COSTypeCase {
    // Value passed to COSFactory::getCOSInstance; the test only checks that the list has 228 rows,
    // so keeping one row per number, in order from 0 to 227, is up to whoever edits the list.
    _COSAPI_COSTYPE cosType;
    // Name looked up in kCores; nullptr means the factory must answer NOT_SUPPORTED and leave its
    // out pointer null, as for COS types 2 to 6.
    const char* core;
    // Compared with BaseAPIEx_WBFKey::sleepMs only when the transport casts to that class; for any
    // other transport it must stay 0, which the else branch asserts; the rows use 0, 1, 10, 15 and
    // 32.
    size_t sleepMs;
    // Treated as a bool: nonzero means waitInterruptBeforeInput must be true; only COS type 225
    // sets it, and like sleepMs it must be 0 on any transport that is not BaseAPIEx_WBFKey.
    int waitInterrupt;
    // Treated as a bool and checked against BaseAPIEx_SerialFPModule::lowPowerPrefix when the
    // transport casts to that class, otherwise it must be 0; only COS type 216 sets it, so 214
    // with the same core expects the flag clear.
    int lowPowerPrefix;
};

// One row per COS type in numeric order, so row i holds COS type i; many types share a core, e.g.
// 13, 14 and 15 all map to VudiDiskCore and so expect the same objects, while the three trailing
// numbers can still differ between types of one core, as 172 and 176 show for WBFMOCFPModuleCore
// with 10 and 0.
const COSTypeCase kCOSTypes[] = {
    {0, "HIDEWalletCore", 0, 0, 0},
    {1, "HIDEWalletCore", 0, 0, 0},
    {2, nullptr, 0, 0, 0},
    {3, nullptr, 0, 0, 0},
    {4, nullptr, 0, 0, 0},
    {5, nullptr, 0, 0, 0},
    {6, nullptr, 0, 0, 0},
    {7, "OrvaneCore", 0, 0, 0},
    {8, nullptr, 0, 0, 0},
    {9, "SKFCore", 0, 0, 0},
    {10, nullptr, 0, 0, 0},
    {11, nullptr, 0, 0, 0},
    {12, nullptr, 0, 0, 0},
    {13, "VudiDiskCore", 0, 0, 0},
    {14, "VudiDiskCore", 0, 0, 0},
    {15, "VudiDiskCore", 0, 0, 0},
    {16, "FPModuleCore", 0, 0, 0},
    {17, "FPDiskRZKTCore", 0, 0, 0},
    {18, nullptr, 0, 0, 0},
    {19, "SafeDiskCore", 0, 0, 0},
    {20, "SerialMOCFPModuleCore", 0, 0, 0},
    {21, "HIDMultiCardCore", 0, 0, 0},
    {22, "FPDiskType1Core", 0, 0, 0},
    {23, "FPDiskLoaderCore", 0, 0, 0},
    {24, "HIDMOCFPModuleCore", 0, 0, 0},
    {25, "WBFMOHFPModuleCore", 0, 0, 0},
    {26, "FPDiskTestCOSCore", 0, 0, 0},
    {27, "CCIDCommonCore", 0, 0, 0},
    {28, nullptr, 0, 0, 0},
    {29, "FPDiskType2Core", 0, 0, 0},
    {30, "FPDiskType3Core", 0, 0, 0},
    {31, "EWalletLoaderCore", 0, 0, 0},
    {32, "SerialFPLoaderCore", 0, 0, 0},
    {33, "MassBrennK577Core", 0, 0, 0},
    {34, "SerialN471LoaderCore", 0, 0, 0},
    {35, "EWalletLoaderCore", 0, 0, 0},
    {36, "HIDMOCFPModuleCore", 0, 0, 0},
    {37, "WBFMOHFPModuleCore", 0, 0, 0},
    {38, "EWalletLoaderCore", 0, 0, 0},
    {39, "CCoreTFCore", 0, 0, 0},
    {40, "OrvaneUKeyCore", 0, 0, 0},
    {41, "HIDKeyboardCore", 0, 0, 0},
    {42, "BluetoothKeyboardCore", 0, 0, 0},
    {43, "CCoreTFCore", 0, 0, 0},
    {44, "CCoreBlockDiskCore", 0, 0, 0},
    {45, "HIDFPModulePureCore", 0, 0, 0},
    {46, "MassBrennK577PureCore", 0, 0, 0},
    {47, "SerialFPModulePureCore", 0, 0, 0},
    {48, "HIDMOCFPModuleCore", 0, 0, 0},
    {49, nullptr, 0, 0, 0},
    {50, "SafeDiskCore", 0, 0, 0},
    {51, "HIDMOCFPModuleCore", 0, 0, 0},
    {52, "SerialMOHFPModuleCore", 0, 0, 0},
    {53, "HIDMOCFPModuleCore", 0, 0, 0},
    {54, "WBFMOHFPModuleCore", 0, 0, 0},
    {55, "WBFMOHFPModuleCore", 0, 0, 0},
    {56, "WBFMOCFPModuleCore", 0, 0, 0},
    {57, nullptr, 0, 0, 0},
    {58, "HIDMOCFPModuleCore", 0, 0, 0},
    {59, "TaxDiskCore", 0, 0, 0},
    {60, "CCIDFPLoaderCore", 0, 0, 0},
    {61, "HIDMOCFPModuleCore", 0, 0, 0},
    {62, "WBFMOSFPModulePureCore", 0, 0, 0},
    {63, "WBFMOSFPModuleCore", 0, 0, 0},
    {64, "WBFMOHFPModuleCore", 0, 0, 0},
    {65, "EWalletLoaderCore", 0, 0, 0},
    {66, "HIDMOCFPModuleCore", 0, 0, 0},
    {67, "WBFMOHFPModuleCore", 0, 0, 0},
    {68, "EWalletLoaderCore", 0, 0, 0},
    {69, "BluetoothPrinterCore", 0, 0, 0},
    {70, "HIDLegacyKeyCore", 0, 0, 0},
    {71, "HIDMOCFPModuleCore", 0, 0, 0},
    {72, "EWalletLoaderCore", 0, 0, 0},
    {73, nullptr, 0, 0, 0},
    {74, "WBFMOSFPModuleCore", 0, 0, 0},
    {75, "WBFMOSFPModuleCore", 0, 0, 0},
    {76, "WBFMOSFPModulePureCore", 0, 0, 0},
    {77, "WBFMOSFPModuleCore", 0, 0, 0},
    {78, "WBFMOSFPModulePureCore", 0, 0, 0},
    {79, "WBFMOCFPModuleCore", 0, 0, 0},
    {80, "WBFMOCFPModuleCore", 0, 0, 0},
    {81, "WBFMOH160FPModuleCore", 0, 0, 0},
    {82, "WBFMOCFPModuleCore", 0, 0, 0},
    {83, "WBFMOHFPModuleCore", 0, 0, 0},
    {84, "WBFMOCFPModuleCore", 0, 0, 0},
    {85, "WBFMOCFPModuleCore", 0, 0, 0},
    {86, "WBFMOH160FPModuleCore", 0, 0, 0},
    {87, "WBFMOCFPModuleCore", 0, 0, 0},
    {88, "WBFMOH160FPModuleCore", 0, 0, 0},
    {89, "WBFMOCFPModuleCore", 0, 0, 0},
    {90, "WBFMOHFPModuleCore", 0, 0, 0},
    {91, "SerialMOSFPModuleCore", 0, 0, 0},
    {92, "WBFMOCFPModuleCore", 0, 0, 0},
    {93, "WBFMOH160FPModuleCore", 0, 0, 0},
    {94, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {95, "WBFMOH160FPModuleCore", 0, 0, 0},
    {96, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {97, "WBFMOSFPModuleCore", 0, 0, 0},
    {98, "WBFMOSFPModulePureCore", 0, 0, 0},
    {99, "WBFMOSFPModuleCore", 0, 0, 0},
    {100, "WBFMOSFPModulePureCore", 0, 0, 0},
    {101, "WBFMOSFPModuleCore", 0, 0, 0},
    {102, "SerialBIOSFPModuleCore", 0, 0, 0},
    {103, "WBFFPLoaderCore", 0, 0, 0},
    {104, "WBFMOCFPModuleCore", 0, 0, 0},
    {105, "WBFMOHFPModuleCore", 0, 0, 0},
    {106, "WBFMOH96FPModuleCore", 0, 0, 0},
    {107, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {108, "WBFMOHFPModulePureCore", 0, 0, 0},
    {109, "WBFMOH96FPModuleCore", 0, 0, 0},
    {110, "WBFMOH96FPModulePureCore", 0, 0, 0},
    {111, "HIDMOCFPModuleCore", 0, 0, 0},
    {112, "HIDMOCFPModuleCore", 0, 0, 0},
    {113, "WBFMOCFPModuleCore", 0, 0, 0},
    {114, "WBFMOH96FPModuleCore", 0, 0, 0},
    {115, "WBFMOH96FPModulePureCore", 0, 0, 0},
    {116, "EWalletLoaderCore", 0, 0, 0},
    {117, "WBFMOCFPModuleCore", 0, 0, 0},
    {118, "WBFMOH160FPModuleCore", 0, 0, 0},
    {119, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {120, "WBFMOCFPModuleCore", 0, 0, 0},
    {121, "WBFMOH160FPModuleCore", 0, 0, 0},
    {122, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {123, "WBFMOH160FPModuleCore", 0, 0, 0},
    {124, "WBFMOCFPModuleCore", 0, 0, 0},
    {125, "WBFMOH160FPModuleCore", 0, 0, 0},
    {126, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {127, "WBFMOCFPModuleCore", 0, 0, 0},
    {128, "WBFMOCFPModulePureCore", 0, 0, 0},
    {129, "WBFMOHFPModuleCore", 0, 0, 0},
    {130, "WBFMOHFPModulePureCore", 0, 0, 0},
    {131, "HIDFPModulePureCore", 0, 0, 0},
    {132, "WBFQMXVMOCFPModuleCore", 0, 0, 0},
    {133, "WBFQMXVMOH160FPModuleCore", 0, 0, 0},
    {134, "WBFQMXVMOH160FPModulePureCore", 0, 0, 0},
    {135, "EWalletLoaderCore", 0, 0, 0},
    {136, "HIDQMXVMOCFPModuleCore", 0, 0, 0},
    {137, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {138, "WBFMOHFPModuleCore", 0, 0, 0},
    {139, "WBFMOHFPModulePureCore", 0, 0, 0},
    {140, "SKFMOSKeyCore", 0, 0, 0},
    {141, "USBMockSPICore", 0, 0, 0},
    {142, "SerialSimpleFPModuleCore", 0, 0, 0},
    {143, "WBFMOHG3FPModulePureCore", 0, 0, 0},
    {144, "SerialMOH80FPModuleCore", 0, 0, 0},
    {145, "EWalletLoaderCore", 0, 0, 0},
    {146, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {147, "WBFMOHG3FPModulePureCore", 0, 0, 0},
    {148, "WBFMOCFPModulePureCore", 0, 0, 0},
    {149, "WBFMOCFPModuleCore", 0, 0, 0},
    {150, "WBFMOCFPModuleCore", 0, 0, 0},
    {151, "WBFMOCFPModulePureCore", 0, 0, 0},
    {152, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {153, "WBFMOHG3FPModulePureCore", 0, 0, 0},
    {154, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {155, "WBFMOHG3FPModulePureCore", 0, 0, 0},
    {156, "SerialMOHG3FPModulePureCore", 0, 0, 0},
    {157, "SerialMOHG3FPModuleCore", 0, 0, 0},
    {158, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {159, "SerialLockFPModuleCore", 0, 0, 0},
    {160, "USBDuroBootLoaderCore", 0, 0, 0},
    {161, "WBFMOH160FPModuleCore", 0, 0, 0},
    {162, "WBFMOSFPModuleCore", 0, 0, 0},
    {163, "EWalletLoaderCore", 0, 0, 0},
    {164, "WBFMOHFPModulePureCore", 0, 0, 0},
    {165, "WBFQMXVMOCFPModuleCore", 0, 0, 0},
    {166, "WBFMOHFPModuleCore", 0, 0, 0},
    {167, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {168, "WBFMOHG3FPModulePureCore", 0, 0, 0},
    {169, "SKFUKeyCore", 0, 0, 0},
    {170, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {171, "WBFMOH160FPModuleCore", 0, 0, 0},
    {172, "WBFMOCFPModuleCore", 10, 0, 0},
    {173, "WBFMOHG3FPModuleCore", 15, 0, 0},
    {174, "WBFMOHG3FPModulePureCore", 15, 0, 0},
    {175, "Safe2DiskCore", 0, 0, 0},
    {176, "WBFMOCFPModuleCore", 0, 0, 0},
    {177, "FPDiskAlcorCore", 0, 0, 0},
    {178, "WBFMOCFPModuleCore", 0, 0, 0},
    {179, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {180, "WBFMOHG3FPModulePureCore", 0, 0, 0},
    {181, "WBFMOHG3FPModuleCore", 0, 0, 0},
    {182, "WBFMOH96FPModulePureCore", 0, 0, 0},
    {183, "HIDLockFPModuleCore", 0, 0, 0},
    {184, "HIDLockFPLoaderCore", 0, 0, 0},
    {185, "WBFFPLoader2Core", 1, 0, 0},
    {186, "WBFMOH96FPModuleCore", 32, 0, 0},
    {187, "WBFMOH96FPModulePureCore", 32, 0, 0},
    {188, "QuentaZ581Core", 0, 0, 0},
    {189, "WBFFPLoader2Core", 1, 0, 0},
    {190, "WBFMOCFPModuleCore", 0, 0, 0},
    {191, "WBFMOH160FPModuleCore", 0, 0, 0},
    {192, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {193, "SKFUartUKeyCore", 0, 0, 0},
    {194, "WBFMOCDataFPModuleCore", 10, 0, 0},
    {195, "SKFSerialCore", 0, 0, 0},
    {196, "SKFUKeyCore", 0, 0, 0},
    {197, "WBFMOH96FPModuleCore", 10, 0, 0},
    {198, "WBFMOCDataFPModuleCore", 10, 0, 0},
    {199, "WBFMOH96FPModulePureCore", 10, 0, 0},
    {200, "WBFFPLoader2Core", 1, 0, 0},
    {201, "WBFMOH160FPModuleCore", 0, 0, 0},
    {202, "WBFMOCDataFPModuleCore", 10, 0, 0},
    {203, "WBFMOH160FPModulePureCore", 0, 0, 0},
    {204, "WBFFPLoader2Core", 1, 0, 0},
    {205, "WBFMOCSecureFPModuleCore", 10, 0, 0},
    {206, "WBFMOCSecureFPModuleCore", 10, 0, 0},
    {207, "USBDownloadToolCore", 0, 0, 0},
    {208, "WBFMOH160FPModuleCore", 0, 0, 0},
    {209, "WBFMOCDataAdvFPModuleCore", 10, 0, 0},
    {210, "SKFSPIKeyCore", 0, 0, 0},
    {211, "SerialMOCDataAdvFPModuleCore", 0, 0, 0},
    {212, "SerialLock2FPModuleCore", 0, 0, 0},
    {213, "SerialFPLock2LoaderCore", 0, 0, 0},
    {214, "SerialMOCAdvFPModuleCore", 0, 0, 0},
    {215, "WBFMOCAdvFPModuleCore", 0, 0, 0},
    {216, "SerialMOCAdvFPModuleCore", 0, 0, 1},
    {217, "SKFAdvUKeyCore", 0, 0, 0},
    {218, "SKFAdvUartUKeyCore", 0, 0, 0},
    {219, "SKFAdvSerialCore", 0, 0, 0},
    {220, "SKFAdvUKeyCore", 0, 0, 0},
    {221, "USBNextNBCore", 0, 0, 0},
    {222, "USBLockModuleCore", 0, 0, 0},
    {223, "WBFMOCFPModuleCore", 0, 0, 0},
    {224, "HIDFidoCore", 0, 0, 0},
    {225, "WBFMOCDataFPModuleCore", 10, 1, 0},
    {226, "WBFMOCSecureFPModuleCore", 10, 0, 0},
    {227, "SerialFP2LoaderCore", 0, 0, 0},
};

// Linear search of kCores by exact name, returning the first match or nullptr when the name is
// absent; the caller must pass a non-null name, which the table test ensures by handling null
// cores before the call.
const CoreObjects* objectsOf(const char* core) {
    for (const CoreObjects& c : kCores) {
        if (std::strcmp(c.core, core) == 0) return &c;
    }
    return nullptr;
}

// Gives the dynamic type of an API object as text comparable with the table strings; for a
// polymorphic class typeid(*object) yields the most-derived class, so an object of a subclass of
// the expected class does not match.
template <typename T>
std::string className(T* object) {
    // A null object becomes "(none)", the same text expected() makes from a null table entry, so
    // an object absent on both sides compares equal and an unexpected or missing object shows up
    // as "(none)" in the failure.
    if (object == nullptr) return "(none)";
    int status = 0;
    // With a null buffer and length, __cxa_demangle allocates the result with malloc and sets
    // status to 0 on success.
    char* name = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
    // If demangling fails the raw mangled name from typeid is used, which matches no table string,
    // so the expectation fails with that name in its message instead of crashing on a null
    // pointer.
    std::string out = status == 0 && name != nullptr ? name : typeid(*object).name();
    // free, not delete, because the buffer comes from malloc; when demangling failed name is null
    // and free does nothing.
    std::free(name);
    return out;
}

// Maps a nullptr table entry to the placeholder that className uses for a null object, so both
// sides of each comparison are plain strings.
std::string expected(const char* name) { return name != nullptr ? name : "(none)"; }

// Exact string equality through strcmp; both arguments must be non-null.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// For each of the 228 COS types the factory is asked for an instance; a type without a core must
// be refused, and any other must yield the classes of its core's row for the transport and all
// twelve API accessors, then the transport settings of its row.
TEST(COSTable, EveryCOSTypeGetsItsTransportSettingsAndObjects) {
    // Guards the row count, so a row added or removed without renumbering fails here before any
    // COS type is tried.
    ASSERT_EQ(sizeof(kCOSTypes) / sizeof(kCOSTypes[0]), 228u);
    for (const COSTypeCase& c : kCOSTypes) {
        // Tags every failure in this iteration with the COS type and core name, since all types
        // share the same EXPECT lines and the message would otherwise not say which type failed.
        SCOPED_TRACE(testing::Message() << "COS type " << c.cosType << " " << expected(c.core));
        COSInstance* raw = nullptr;
        // Called with nullptr as the first argument for every type, so the outcome compared with
        // the row depends only on the COS type.
        const COSRet r = COSFactory::getCOSInstance(nullptr, c.cosType, &raw);
        // Takes ownership at once, so the instance is deleted whether the iteration continues,
        // ends, or leaves early through a failed ASSERT.
        std::unique_ptr<COSInstance> instance(raw);
        // Null core: the factory must refuse with NOT_SUPPORTED and must not hand out an object;
        // continue skips every object and settings check for that type.
        if (c.core == nullptr) {
            EXPECT_EQ(r, COSRet::NOT_SUPPORTED);
            EXPECT_EQ(raw, nullptr);
            continue;
        }
        // From here an instance is required; a failed ASSERT returns from the whole test, so the
        // COS types after the first broken one are not checked in that run.
        ASSERT_EQ(r, COSRet::OK);
        ASSERT_NE(instance, nullptr);
        // A core named by a COS type but missing from kCores stops the test here; this, not the
        // second test, is the check that every named core has a row.
        const CoreObjects* o = objectsOf(c.core);
        ASSERT_NE(o, nullptr);

        // Kept in a variable because the settings checks below cast this same object to each
        // transport class in turn.
        BaseAPIEx* base = instance->baseAPI();
        // Each comparison is between the demangled runtime class and the expected string, so a
        // mismatch prints both class names, e.g. BaseAPIEx_HIDKey against BaseAPIEx_WBFKey.
        EXPECT_EQ(className(base), expected(o->transport));
        // From here the twelve API accessors are checked in the same order as the columns of
        // CoreObjects, each against its own column.
        EXPECT_EQ(className(instance->fpAPI()), expected(o->fp));
        EXPECT_EQ(className(instance->authAPI()), expected(o->auth));
        EXPECT_EQ(className(instance->devAPI()), expected(o->dev));
        EXPECT_EQ(className(instance->skfAPI()), expected(o->skf));
        EXPECT_EQ(className(instance->diskAPI()), expected(o->disk));
        EXPECT_EQ(className(instance->testAPI()), expected(o->test));
        EXPECT_EQ(className(instance->readerAPI()), expected(o->reader));
        EXPECT_EQ(className(instance->pnvbAPI()), expected(o->pnvb));
        EXPECT_EQ(className(instance->taxAPI()), expected(o->tax));
        EXPECT_EQ(className(instance->printerAPI()), expected(o->printer));
        EXPECT_EQ(className(instance->qmxvAPI()), expected(o->qmxv));
        // Last of the column checks; spiAPI is expected only for USBMockSPICore.
        EXPECT_EQ(className(instance->spiAPI()), expected(o->spi));
        // No core of this system serves the e-wallet kind.
        EXPECT_EQ(instance->ewalletAPI(), nullptr);

        // The settings each core makes on its transport.
        if (auto* wbf = dynamic_cast<BaseAPIEx_WBFKey*>(base)) {
            // Compared with the size_t column directly, e.g. COS type 186 expects 32 and COS type
            // 185 expects 1.
            EXPECT_EQ(wbf->sleepMs, c.sleepMs);
            // The int column is turned into a bool, so any nonzero value means the flag must be
            // set; only COS type 225 has 1.
            EXPECT_EQ(wbf->waitInterruptBeforeInput, c.waitInterrupt != 0);
            // Only the keys behind the UART bridge chunk their frames.
            EXPECT_EQ(wbf->cascadeCommunicate, is(c.core, "SKFUartUKeyCore") || is(c.core, "SKFAdvUartUKeyCore"));
        } else {
            // A transport that is not BaseAPIEx_WBFKey has no such settings, so a nonzero value in
            // the row is a mistake in the table and fails here.
            EXPECT_EQ(c.sleepMs, 0u);
            EXPECT_EQ(c.waitInterrupt, 0);
        }
        // The cast succeeds for any transport derived from BaseAPIEx_HIDBase, not just one class,
        // so this block covers every transport that derives from it.
        if (auto* hid = dynamic_cast<BaseAPIEx_HIDBase*>(base)) {
            // The smart key on HID reports and the keyboard key never read a
            // trailing report; every other HID core leaves it to the command.
            const bool forced = is(c.core, "SKFCore") || is(c.core, "HIDKeyboardCore");
            // The override flag and its value are checked apart: the flag must be set exactly for
            // SKFCore and HIDKeyboardCore, and only then is the value checked, which must be 0.
            EXPECT_EQ(hid->trailingOverrideSet, forced);
            // When the flag is clear the value is not checked, so it may hold anything.
            if (forced) EXPECT_EQ(hid->trailingOverride, 0);
        }
        // Same pattern as the WBF block: the flag is checked when the transport casts to the
        // serial class, and otherwise the column must be 0.
        if (auto* serial = dynamic_cast<BaseAPIEx_SerialFPModule*>(base)) {
            // The column is used as a bool, so COS type 216 with 1 must have the flag set and
            // every other serial type must have it clear.
            EXPECT_EQ(serial->lowPowerPrefix, c.lowPowerPrefix != 0);
        } else {
            // A nonzero column on a transport that is not serial is a table mistake and fails
            // here.
            EXPECT_EQ(c.lowPowerPrefix, 0);
        }
        // The value 200 is fixed in the test rather than taken from a column, so every COS type
        // whose transport casts to BaseAPIEx_SPIKey must share it; of the kCores rows only
        // SKFSPIKeyCore names that class exactly.
        if (auto* spi = dynamic_cast<BaseAPIEx_SPIKey*>(base)) {
            EXPECT_EQ(spi->postReplySleepMs, 200u);
        }
    }
}

// Every core a COS type names is in the expectations, and every core in them
// serves at least one COS type.
TEST(COSTable, EveryCoreServesACOSType) {
    // Covers the other direction: a kCores row that no COS type names would never be looked up by
    // objectsOf, so its expectations would never be checked by the first test.
    for (const CoreObjects& o : kCores) {
        bool served = false;
        // Null cores are skipped before strcmp, since strcmp needs two valid strings; once served
        // is true the || stops further comparisons.
        for (const COSTypeCase& c : kCOSTypes) served = served || (c.core != nullptr && is(c.core, o.core));
        // The core name goes into the failure message, so every core no COS type names gets its
        // own failure.
        EXPECT_TRUE(served) << o.core;
    }
}

}  // namespace
