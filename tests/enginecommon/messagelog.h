#pragma once
#include <QStringList>

namespace testutil {

// Records every Qt message while alive, from any thread; debug lines go no
// further, others also reach the previous handler, restored after.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    QStringList lines() const;
    bool contains(const QString &part) const;
    void clear();
};

} // namespace testutil
