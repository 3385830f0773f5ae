/*
 * Keeps one address for the whole process, parsed strictly from the built-in constant at first
 * use, replaceable afterwards.
 */
#include "adpane/advert_address.h"

#include "adpane/advert_url.h"

namespace {

QUrl &currentAddress()
{
    static QUrl address(QString::fromLatin1(kAdvertisementUrl), QUrl::StrictMode);
    return address;
}

} // namespace

QUrl AdvertisementAddress()
{
    return currentAddress();
}

void SetAdvertisementAddress(const QUrl &address)
{
    currentAddress() = address;
}
