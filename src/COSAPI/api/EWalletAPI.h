#pragma once
// The e-wallet kind of a connection's objects. No device family of this
// system has one, so a connection's e-wallet place stays empty; the class
// exists so that the place has a type.
class EWalletAPI {
public:
    EWalletAPI() = default;
    virtual ~EWalletAPI();
    EWalletAPI(const EWalletAPI&) = delete;
    EWalletAPI& operator=(const EWalletAPI&) = delete;
};
