#pragma once
// The two CA certificates of the secure-connection modules' certificate chain
// (DER-encoded X.509): the issuing CA that signs the modules' certificates,
// and the root CA that issued it. The connect record hands both to the caller
// unchanged, beside the module's own certificate.
//
// They are data of the deployment, never fetched: the build embeds the files
// named by VT_SDCP_CA1_CERT and VT_SDCP_CA2_CERT. A build without them
// carries none (data NULL, size 0), and the connect record's two CA fields
// are then empty.
#include <cstddef>
#include <cstdint>

struct SecureModuleCACertificate {
    const uint8_t* data;
    size_t size;
};

// The issuing CA (the first, issued by the second).
extern const SecureModuleCACertificate g_SecureModuleIssuingCA;
// The root CA.
extern const SecureModuleCACertificate g_SecureModuleRootCA;
