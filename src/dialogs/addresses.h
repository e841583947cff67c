// The addresses the dialogs show and open. They are fixed when the program is
// built (CMake cache settings), each in one place.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The product web site's home page, e.g. "https://velmora.example".
std::string website_url();
// The support mail address, without "mailto:".
std::string support_mail();
// The host of the usage-statistics service, the one the usage ping posts to.
std::string usage_host();

// The host name of a web address: what stands between "://" and the next "/",
// ":", "?" or "#"; the whole text when it has no "://".
std::string host_of(std::string_view url);

}  // namespace velmora
