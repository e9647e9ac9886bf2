#pragma once
// The three dialogs driven as a user drives them: widgets found by object
// name, keys and clicks through QTest, modal boxes answered by testutil.
#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void formsConnectEverySlot();

    // Status
    void statusStartsEmptyAfterSetMax();
    void statusShowsTruncatedPercentage_data();
    void statusShowsTruncatedPercentage();
    void statusStopButtonOnlySetsTheFlag();
    void statusEscapeOnlyHides();

    // Option
    void optionShowsMembersAsText();
    void optionRangeBounds_data();
    void optionRangeBounds();
    void optionMarksEveryFailingField();
    void optionDefaultsFillOnlyTheFields_data();
    void optionDefaultsFillOnlyTheFields();
    void optionReturnInAFieldCancels();
    void optionLanguageFile_data();
    void optionLanguageFile();
    void optionEveryKeyReachesItsWidget();
    void optionResampling_data();
    void optionResampling();

    // BatchConvertDialog
    void batchShowsMembers_data();
    void batchShowsMembers();
    void batchClosingReadsBack_data();
    void batchClosingReadsBack();
    void batchClicksLandWhateverTheFont_data();
    void batchClicksLandWhateverTheFont();
    void batchFolderListsOnlyItsImages();
    void batchFileSelectionReplacesTheList_data();
    void batchFileSelectionReplacesTheList();
    void batchOutputFolder_data();
    void batchOutputFolder();
    void batchLanguageFile_data();
    void batchLanguageFile();
    void batchEveryKeyReachesItsWidget();
};

// Runs dialog.exec(); once the dialog is up, `drive` works it from inside its
// event loop. A dialog that drive leaves open is rejected, so a failed check
// cannot hang the run.
int execDriven(QDialog &dialog, const std::function<void()> &drive);

// Writes a language file into a fresh temporary folder; returns its path.
QString languageFile(const QByteArray &content);

template <class W> W *child(QObject &parent, const char *name)
{
    return parent.findChild<W *>(QString::fromLatin1(name));
}
