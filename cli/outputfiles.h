#pragma once
// The maps already on disk: which are complete, and the temporary files a
// killed run left beside them.
#include <QSize>
#include <QString>
#include <QStringList>

enum class OutputState {
    Missing,
    Complete,   // a whole map of the expected format and size
    Incomplete, // cut short (another program was killed while writing it)
    Different,  // a whole file, but not such a map: another format or size
};

OutputState outputState(const QString &path, const char *format, const QSize &size);

// Removes the temporary files that a write stopped midway left for these
// outputs: exactly "<output>.XXXXXX", six letters or digits. Returns how
// many went.
int removeLeftovers(const QStringList &outputs);

// Makes `folder` when missing and checks that a file can be made in it.
bool prepareFolder(const QString &folder, QString *error);
