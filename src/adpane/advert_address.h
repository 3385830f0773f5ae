#pragma once

#include <QUrl>

// The address of the advertisement page, the page "/pub.html" on the maker's web host. It is
// one constant of the program, fixed when the program is built (the CMake cache setting
// ADVERT_URL); the first load and every hourly reload use it.
QUrl AdvertisementAddress();

// Puts another address in place of the built-in one, for the whole process, before the main
// window is built. Tests point the pane at a page of their own this way; an empty address
// leaves the pane empty.
void SetAdvertisementAddress(const QUrl &address);
