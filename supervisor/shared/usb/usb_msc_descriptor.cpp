// The mass-storage function's part of the configuration descriptor.

#include "supervisor/shared/usb/usb.h"

#include <cstring>

namespace {

// clang-format off
const uint8_t msc_descriptor_template[23] = {
    // Interface: number*, no alternate, 2 endpoints, mass storage / SCSI / Bulk-Only, string*.
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x08, 0x06, 0x50, 0xFF,
    // Bulk IN endpoint*, 512-byte packets.
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,
    // Bulk OUT endpoint*.
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,
};
// clang-format on

constexpr size_t MSC_INTERFACE_INDEX = 2;
constexpr size_t MSC_INTERFACE_STRING_INDEX = 8;
constexpr size_t MSC_IN_ENDPOINT_INDEX = 11;
constexpr size_t MSC_OUT_ENDPOINT_INDEX = 18;

} // namespace

size_t usb_msc_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                              uint8_t *current_interface_string) {
    memcpy(descriptor_buf, msc_descriptor_template, sizeof(msc_descriptor_template));
    descriptor_buf[MSC_INTERFACE_INDEX] = counts->current_interface;
    counts->current_interface++;
    descriptor_buf[MSC_IN_ENDPOINT_INDEX] = (uint8_t)(0x80 | counts->current_endpoint);
    counts->num_in_endpoints++;
    descriptor_buf[MSC_OUT_ENDPOINT_INDEX] = (uint8_t)(counts->current_endpoint + 1);
    counts->num_out_endpoints++;
    counts->current_endpoint += 2;
    usb_add_interface_name(*current_interface_string, nullptr, "Mass Storage");
    descriptor_buf[MSC_INTERFACE_STRING_INDEX] = *current_interface_string;
    (*current_interface_string)++;
    return sizeof(msc_descriptor_template);
}
