/*
 * Puts a FrameDevice behind a device on the emulated USB bus. spec describes a vendor-class
 * interface 0 with bulk IN, bulk OUT and interrupt IN endpoints. attached stores the link, and
 * each bulk OUT transfer goes to the device, with its answers queued on bulk IN. m_mutex covers
 * the device and the link, and queueIn runs after the lock is released.
 */
#include "VtrnUsbModel.h"

namespace vtrnemu {

VtrnUsbModel::VtrnUsbModel(VtrnModuleDevice::Handler handler) {
    auto module = std::make_shared<VtrnModuleDevice>(std::move(handler));
    m_module = module.get();
    m_device = std::move(module);
}

VtrnUsbModel::VtrnUsbModel(std::shared_ptr<FrameDevice> device) : m_device(std::move(device)) {}

usbemu::DeviceSpec VtrnUsbModel::spec(uint16_t vendorId, uint16_t productId, const std::string& product) {
    usbemu::DeviceSpec s;
    s.vendorId = vendorId;
    s.productId = productId;
    s.manufacturer = "Veltrane";
    s.product = product;
    s.serial = "0001";
    usbemu::InterfaceSpec vendor;
    vendor.number = 0;
    vendor.interfaceClass = 0xFF;
    vendor.endpoints = {
        {BULK_IN, usbemu::EndpointType::Bulk, 64},
        {BULK_OUT, usbemu::EndpointType::Bulk, 64},
        {INTERRUPT_IN, usbemu::EndpointType::Interrupt, 16, 10},
    };
    s.interfaces.push_back(vendor);
    return s;
}

void VtrnUsbModel::attached(usbemu::UsbDeviceLink& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = &link;
}

void VtrnUsbModel::onOut(uint8_t endpoint, const std::vector<uint8_t>& data) {
    // Transfers to any other endpoint are ignored.
    if (endpoint != BULK_OUT) return;
    std::vector<Bytes> answers;
    usbemu::UsbDeviceLink* link = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answers = m_device->onHostWrite(data);
        link = m_link;
    }
    // Answers to writes made before attached are dropped.
    if (link == nullptr) return;
    for (Bytes& answer : answers) link->queueIn(BULK_IN, std::move(answer));
}

}  // namespace vtrnemu
