#pragma once
// What every fuzz target needs first: an application object on the offscreen
// platform, and Qt's messages silenced (each input would print several).
#include <QByteArray>
#include <QtGlobal>

void silenceQt();

template <class App> App &fuzzApplication()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    silenceQt();
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static App app(argc, argv);
    return app;
}
