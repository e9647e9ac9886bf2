#include "langgroup.h"

#include <QVariant>
#include <QWidget>

LangGroup::LangGroup(const QString &fileName, const QString &group)
    : settings(fileName, QSettings::IniFormat)
{
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
}

LangGroup::~LangGroup()
{
    settings.endGroup();
}

QString LangGroup::text(const QString &key)
{
    return settings.value(key).toString();
}

void LangGroup::store(QMap<QString, QString> &table, const QString &key, const QString &builtIn)
{
    const QString t = text(key);
    table[key] = t.isEmpty() ? builtIn : t;
}

void LangGroup::applyTitle(const QString &key, QWidget *window)
{
    const QString t = text(key);
    if (!t.isEmpty())
        window->setWindowTitle(t);
}
