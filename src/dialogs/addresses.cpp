/*
 * Hands out the build-time addresses as strings and cuts the host out of a web address.
 */
#include "dialogs/addresses.h"

namespace velmora {

std::string website_url() {
    return VELMORA_WEBSITE;
}
std::string support_mail() {
    return VELMORA_SUPPORT_MAIL;
}
std::string usage_host() {
    return VELMORA_USAGE_HOST;
}

std::string host_of(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return std::string(url);
    }
    const std::string_view rest = url.substr(scheme + 3);
    // Without a delimiter find_first_of returns npos, so substr keeps the whole rest.
    return std::string(rest.substr(0, rest.find_first_of("/:?#")));
}

}  // namespace velmora
