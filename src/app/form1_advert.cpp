// The advertisement pane: reloaded on every tick of the hourly timer. The first load is the
// last step of the creation step (form1_main.cpp).
#include "app/tform1.h"

#include "adpane/advert_browser.h"

void TForm1::Timer4Timer(QObject *)
{
    CppWebBrowser1->Navigate(AdvertisementAddress());
}
