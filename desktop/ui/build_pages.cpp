// The six pages' contents, laid out in runs of controls placed relative to the previous one.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include "ui/ip_address_edit.h"
#include "ui/my_tab_ctrl.h"
#include "ui/transparent_static.h"

namespace boxdeck {

namespace {

// Red marks group captions and the About page's highlights; blue marks status and note lines.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
constexpr int kGroupCaptionHeight = 17;
constexpr int kStatusHeight = 14;
constexpr int kRightHalf = 370;  // dx of the second column on the two-column pages
// dx at which the Config page's edit fields start, so every field lines up in one column whatever
// its label's length.
constexpr int kLabelColumn = 170;

// dy that puts a control without position flags at page height y.
int PageDy(int y)
{
    // Example: a control wanted at page height 250 gets dy 220.
    return y - 30;
}

// Page indices in the order the pages are built; BuildPages relies on kConfig through kUtilities
// being consecutive to add the log to each of them.
enum Page { kAbout = 0, kConfig = 1, kUpdate = 2, kMulti = 3, kBackUp = 4, kUtilities = 5 };

}  // namespace

void CMyTabCtrl::BuildPages()
{
    BuildAbout();
    BuildConfig();
    BuildUpdate();
    BuildMulti();
    BuildBackUp();
    BuildUtilities();
    // The About page is left without a log.
    for (int page = kConfig; page <= kUtilities; ++page)
        AddExecutionLog(page);
    // Schedules a repaint so that the newly added controls are drawn.
    update();
}

void CMyTabCtrl::AddExecutionLog(int page)
{
    // The log area below is measured from m_cursor.bottom as this caption leaves it; with no
    // position flags the caption is placed by its dy of 410 alone.
    AddCaption("- Execution Log", 0, page, 0, 0, 410, kRed, kGroupCaptionHeight);
    const QRect area = PageArea();
    // The area is inset 10 px on each side and runs from 4 px below the caption to just above the
    // page's bottom. Example: page left 0, width 700, bottom 600 and caption bottom 440 give x 10,
    // width 680, top 444 and height 152. The single logArea field is overwritten for each page, so
    // the last call's rectangle is the one kept.
    m_controls.logArea = QRect(area.left() + 10, m_cursor.bottom + 4, area.width() - 20,
                               area.bottom() - m_cursor.bottom - 8);
}

void CMyTabCtrl::AddDivider(int page)
{
    QStringList bars;
    // 24 bars on separate lines make a vertical rule, placed 18 px left of the second column (dx
    // 352) at the top of the page.
    for (int i = 0; i < 24; ++i)
        bars << QStringLiteral("|");
    AddText(bars.join(QLatin1Char('\n')), 0, page, 0, kRightHalf - 18, 0);
}

void CMyTabCtrl::BuildAbout()
{
    AddCaption("Boxdeck 2.5", 0, kAbout, 0, 0, 0, kRed, 34);
    const char* const introduction[] = {
        " A dynamic firmware installer for ZENTRO box consisting of Auto/Serial update.",
        " Multi boot function via HDD,USB and MMC,which allow to installl,add,backup",
        "and restore ZENTRO images directly from your PC.",
        "Start by entering your receiver's IP Address in Config",
        "Enjoy the powerful function for your convenience!",
    };
    // The first introduction line keeps a 10 px gap below the title; the following lines sit 2 px
    // apart.
    AddText(introduction[0], 0, kAbout, kBelow, 0, 10);
    for (int i = 1; i < 5; ++i)
        AddText(introduction[i], 0, kAbout, kBelow, 0, 2);
    AddCaption("Features :", 0, kAbout, kBelow, 0, 16, kBlue, 18);
    AddCaption("- Adding 'Flash Backup/Restore' function", 0, kAbout, kBelow, 0, 6, kRed, 13);
    const char* const features[] = {
        "- Telnet script function included ",
        "- FTP upload/download function included",
        "- Detailed Auto update function(factory reset/default setting/",
        "    only update can be selected) ",
        "- Multiboot function included ",
        "- Swap files supported in HDD/USB/MMC",
        "- Selection menu among the images",
        "- Backup/Restore menu",
        "- Rename/Remove/selected/Format(MMC)/auto mount(MMC) supported",
        "- Backup/Restore(Services and Bouquet)",
    };
    for (const char* line : features)
        AddText(line, 0, kAbout, kBelow, 0, 2);
    AddCaption("'Ext3' file system supported only currently", 0, kAbout, kBelow, 0, 16, kRed, 15);
    // With no position flags the picture's place does not depend on the text placed before it.
    AddBitmap(":/boxdeck/134.png", 0, kAbout, 0, 440, 190);
}

void CMyTabCtrl::BuildConfig()
{
    AddCaption("- Login info", 0, kConfig, 0, 0, 0, kRed, kGroupCaptionHeight);
    AddText("Receiver IP", 0, kConfig, kBelow, 20, 16);
    // kSameTop keeps the field on the label's row, and dx kLabelColumn puts it in the field
    // column. The small negative dy lifts it so its text lines up with the label's: -3 for address
    // controls and buttons, -2 for plain edits.
    m_controls.configAddress = AddAddressControl("192.168.1.1", 0, kConfig, kSameTop, kLabelColumn, -3, 150, 0);
    AddText("ID", 0, kConfig, kBelow, 20, 10);
    // The ID is shown but disabled, holding root.
    AddEdit("root", 0, kConfig, kSameTop, kLabelColumn, -2, 150, kEditDisabled);
    AddText("Password", 0, kConfig, kBelow, 20, 10);
    m_controls.password = AddEdit("", 0, kConfig, kSameTop, kLabelColumn, -2, 150, kEditPassword);
    // Id 1001 is looked up in the command table, whose row saves the login data; each button id on
    // the pages has its row there.
    AddButton("Save", 1001, kConfig, kSameTop | kRightOf, 20, -3, 90);
    // No command of its own: the update reads it when it starts.
    m_controls.backupBeforeWipe =
        AddSettingBox(true, "Back up channel lists and settings before an update wipes /var", kConfig, kBelow, 20, 12);

    AddCaption("- Change Password", 0, kConfig, kBelow, 0, 16, kRed, kGroupCaptionHeight);
    AddText("New Password", 0, kConfig, kBelow, 20, 16);
    m_controls.newPassword = AddEdit("", 0, kConfig, kSameTop, kLabelColumn, -2, 150, kEditPassword);
    AddText("Confirm New Password", 0, kConfig, kBelow, 20, 10);
    m_controls.confirmPassword = AddEdit("", 0, kConfig, kSameTop, kLabelColumn, -2, 150, kEditPassword);
    AddButton("Change", 1000, kConfig, kSameTop | kRightOf, 20, -3, 90);
}

void CMyTabCtrl::BuildUpdate()
{
    constexpr int column = 110;
    AddCaption("- Auto Update", 0, kUpdate, 0, 0, 0, kRed, kGroupCaptionHeight);
    // The group box is placed first. The first label inside it uses kSameLeft and kSameTop with
    // offsets 12 and 26 to sit within its frame.
    AddGroupBox("Login info", 0, kUpdate, 330, 176, kBelow, 0, 6);
    AddText("Receiver IP", 0, kUpdate, kSameLeft | kSameTop, 12, 26);
    m_controls.updateAddress =
        AddAddressControl("192.168.1.1", 0, kUpdate, kSameTop, column, -3, 150, kEditDisabled);
    AddText("ID", 0, kUpdate, kBelow, 12, 8);
    AddEdit("root", 0, kUpdate, kSameTop, column, -2, 150, kEditDisabled);
    AddText("Password", 0, kUpdate, kBelow, 12, 8);
    m_controls.updatePassword = AddEdit("", 0, kUpdate, kSameTop, column, -2, 150, kEditPassword | kEditDisabled);
    // Checking it runs command 1005, which sets the desk's multiUpdate flag and logs the mode.
    m_controls.multiUpdating = AddCheckBox(false, "Multi updating", 1005, kUpdate, kBelow, 12, 10);
    m_controls.multiStartAddress =
        AddAddressControl("192.168.1.1", 0, kUpdate, kBelow, 12, 6, 150, kEditDisabled);
    AddText("~", 0, kUpdate, kSameTop | kRightOf, 8, 3);
    AddEdit("254", 0, kUpdate, kSameTop | kRightOf, 8, -3, 50, kEditDisabled);

    // With flags 0 and dy 212, this box sits at page height 242 (212 + 30, see PageDy) rather than
    // below the previous control.
    AddGroupBox("Options", 0, kUpdate, 330, 110, 0, 0, 212);
    AddRadioButton(false, "Factory reset", 1006, kUpdate, kSameLeft | kSameTop, 12, 26, true);
    // Load Default Settings starts checked. Picking a radio runs command 1006, 1007 or 1008, which
    // stores the choice by its offset from 1006.
    AddRadioButton(true, "Load Default Settings", 1007, kUpdate, kBelow | kSameLeft, 0, 4);
    AddRadioButton(false, "Update Only", 1008, kUpdate, kBelow | kSameLeft, 0, 4);
    AddButton("UPDATE", 1004, kUpdate, kSameTop, 220, -4, 96);

    AddDivider(kUpdate);

    // The second column starts at dx kRightHalf. Its kBelow rows add kRightHalf to their own dx,
    // because that dx is counted from the page's left edge, not from the previous control.
    AddCaption("- Serial update", 0, kUpdate, 0, kRightHalf, 0, kRed, kGroupCaptionHeight);
    AddGroupBox("COM Port", 0, kUpdate, 340, 196, kBelow | kSameLeft, 0, 6);
    const char* const labels[] = {"Port", "Baud Rate", "Flow Control", "Data Bit", "Parity Bit"};
    const char* const values[] = {"1", "115200", "none", "8", "none"};
    QLineEdit* boxes[5] = {};
    AddText(labels[0], 0, kUpdate, kSameLeft | kSameTop, 12, 26);
    // The first label sits inside the group box. Later labels go below the previous edit at the
    // right column's label position, and each edit shares its label's row at dx kRightHalf + 110.
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            AddText(labels[i], 0, kUpdate, kBelow, kRightHalf + 12, 8);
        boxes[i] = AddEdit(values[i], 0, kUpdate, kSameTop, kRightHalf + column, -2, 120, kEditDisabled);
    }
    // Only the port and baud rate boxes are kept for later use; the other three just show fixed
    // values.
    m_controls.port = boxes[0];
    m_controls.baudRate = boxes[1];
    AddButton("SETUP", 1002, kUpdate, kBelow, kRightHalf + 12, 14, 90);
    AddButton("FILE", 1003, kUpdate, kSameTop | kRightOf, 10, 0, 90);
    // A 90 px wide area, 10 px right of the FILE button and with the same top and height, is only
    // recorded here; no control is added to it on this page.
    m_controls.resetButtonArea = QRect(m_cursor.right + 10, m_cursor.top, 90, m_cursor.bottom - m_cursor.top);
}

void CMyTabCtrl::BuildMulti()
{
    AddCaption("- Multiboot ", 0, kMulti, 0, 0, 0, kRed, kGroupCaptionHeight);
    AddGroupBox("Position", 0, kMulti, 340, 58, kBelow, 0, 4);
    AddRadioButton(false, "HDD", 1010, kMulti, kSameLeft | kSameTop, 12, 26, true);
    AddRadioButton(false, "USB", 1011, kMulti, kSameTop | kRightOf, 18, 0);
    AddRadioButton(false, "MMC", 1012, kMulti, kSameTop | kRightOf, 18, 0);
    AddButton("Auto", 1009, kMulti, kSameTop | kRightOf, 40, -4, 80);
    m_controls.multibootStatus = AddCaption("Multiboot not installed", 0, kMulti, kBelow, 0, 16, kBlue, kStatusHeight);
    // A blank second status line, stored like the first one.
    m_controls.multibootStatus2 = AddCaption("    ", 0, kMulti, kBelow, 0, 2, kBlue, kStatusHeight);
    AddButton("Install Multiboot", 1014, kMulti, kBelow, 0, 6, 160);
    AddButton("Remove Multiboot", 1015, kMulti, kSameTop | kRightOf, 10, 0, 160)->setEnabled(false);

    AddCaption("- Receiver Name for MultiBoot", 0, kMulti, kBelow, 0, 14, kRed, kGroupCaptionHeight);
    m_controls.receiverName = AddEdit("", 0, kMulti, kBelow, 0, 6, 150, 0);
    AddButton("Add Firmware to MultiBoot >>", 1016, kMulti, kSameTop | kRightOf, 10, -3, 0)->setEnabled(false);

    AddCaption("- Swap Files", 0, kMulti, kBelow, 0, 14, kRed, kGroupCaptionHeight);
    const char* const rows[] = {"HDD", "USB", "MMC"};
    for (int i = 0; i < 3; ++i) {
        // The first row keeps 10 px below the caption, the next ones 12 px.
        AddText(rows[i], 0, kMulti, kBelow, 12, i == 0 ? 10 : 12);
        // Each row records a 100 by 22 px area, 50 px right of its label and 3 px higher. Example:
        // a label at left 20, top 200 gives x 70 to 169 and y 197 to 218.
        m_controls.swapChoiceAreas[i] = QRect(m_cursor.left + 50, m_cursor.top - 3, 100, 22);
    }
    // Turns the first choice area's right edge plus a 14 px gap into a dx by subtracting the
    // page's left edge and 10, the offset this flagless placement counts from. Example: right 169
    // with page left 0 gives dx 173.
    const int buttonsLeft = m_controls.swapChoiceAreas[0].right() + 14 - PageArea().left() - 10;
    // PageDy puts the button's top on the first choice area's top, and Remove goes right below it.
    // Both start disabled; the command table enables them once Auto or a location radio is used.
    AddButton("Make Swap", 1024, kMulti, 0, buttonsLeft, PageDy(m_controls.swapChoiceAreas[0].top()), 100)
        ->setEnabled(false);
    AddButton("Remove", 1025, kMulti, kBelow | kSameLeft, 0, 4, 100)->setEnabled(false);

    AddDivider(kMulti);

    AddCaption("- Backup and Restore", 0, kMulti, 0, kRightHalf, 0, kRed, kGroupCaptionHeight);
    m_controls.selectionCaption =
        AddCaption(" - No Select         ", 0, kMulti, kSameTop | kRightOf, 4, 2, kBlue, kStatusHeight);
    AddText("- Backup Files in MultiBoot", 0, kMulti, kBelow, kRightHalf + 2, 10);
    m_controls.backupFile = AddEdit("", 0, kMulti, kBelow, kRightHalf + 2, 4, 170, kEditDisabled);
    AddButton("Backup Firmware <<", 1017, kMulti, kSameTop | kRightOf, 10, -3, 0)->setEnabled(false);
    AddText("- Receiver Name to Restore for MultiBoot", 0, kMulti, kBelow, kRightHalf + 2, 8);
    m_controls.restoreName = AddEdit("", 0, kMulti, kBelow, kRightHalf + 2, 4, 170, 0);
    AddButton("Restore Firmware >>", 1018, kMulti, kSameTop | kRightOf, 10, -3, 0)->setEnabled(false);

    AddCaption("- Installed Firmwares in MultiBoot", 0, kMulti, kBelow, kRightHalf, 14, kRed, kGroupCaptionHeight);
    // The list area is only recorded: 220 by 150 px, 6 px below the caption.
    m_controls.firmwareListArea = QRect(m_cursor.left + 2, m_cursor.bottom + 6, 220, 150);
    // dx just right of the list: kRightHalf + 2 is the list's left offset and 220 its width, plus
    // a 10 px gap, 602 in all.
    const int buttonColumn = kRightHalf + 2 + 220 + 10;
    AddButton("MMC Format", 1023, kMulti, kBelow, buttonColumn, 6, 110)->setEnabled(false);
    AddButton("Remove", 1019, kMulti, kBelow, buttonColumn, 6, 110)->setEnabled(false);
    AddButton("Select(*)", 1020, kMulti, kBelow, buttonColumn, 6, 110)->setEnabled(false);
    AddButton("Reboot", 1021, kMulti, kBelow, buttonColumn, 6, 110);
    // Placed without flags, 12 px below the list's bottom, so it does not depend on the buttons
    // stacked beside the list.
    AddText("Name for Rename :", 0, kMulti, 0, kRightHalf + 2, PageDy(m_controls.firmwareListArea.bottom() + 12));
    m_controls.renameName = AddEdit("", 0, kMulti, kSameTop | kRightOf, 8, -2, 100, 0);
    AddButton("Rename", 1022, kMulti, kSameTop | kRightOf, 8, -3, 90)->setEnabled(false);
}

void CMyTabCtrl::BuildBackUp()
{
    AddCaption("- Flash Backup", 0, kBackUp, 0, 0, 0, kRed, kGroupCaptionHeight);
    AddGroupBox("Backup Options", 0, kBackUp, 330, 110, kBelow, 0, 6);
    AddRadioButton(true, "UPDATE", 1028, kBackUp, kSameLeft | kSameTop, 12, 26, true);
    AddRadioButton(false, "VAR", 1029, kBackUp, kBelow | kSameLeft, 0, 4);
    AddRadioButton(false, "ALL(UPDATE+VAR)", 1030, kBackUp, kBelow | kSameLeft, 0, 4);
    // Fixed at page height 196 (166 + 30) in the left column, below the options box.
    AddButton("Flash Backup START", 1031, kBackUp, 0, 0, 166, 180);

    AddDivider(kBackUp);

    AddCaption("- Flash Restore", 0, kBackUp, 0, kRightHalf, 0, kRed, kGroupCaptionHeight);
    AddGroupBox("Restore Options", 0, kBackUp, 340, 110, kBelow | kSameLeft, 0, 6);
    AddText("X UPDATE >> GO TO \"Update\" MENU", 0, kBackUp, kSameLeft | kSameTop, 12, 26);
    AddRadioButton(true, "VAR", 1032, kBackUp, kBelow | kSameLeft, 0, 4, true);
    AddRadioButton(false, "ALL(UPDATE+VAR)", 1033, kBackUp, kBelow | kSameLeft, 0, 4);
    // Same height in the right column, so both START buttons line up.
    AddButton("Flash Restore START", 1034, kBackUp, 0, kRightHalf, 166, 180);

    // The note starts 50 px below the restore button.
    AddCaption("Note: PRC410/PRC420 model creates the file name", 0, kBackUp, kBelow, 0, 50, kBlue, kStatusHeight);
    AddCaption("as 'PRA410/PRA420_update.img'.", 0, kBackUp, kBelow, 0, 2, kBlue, kStatusHeight);
}

void CMyTabCtrl::BuildUtilities()
{
    AddCaption("- Backup/Restore(Services and Bouquet)", 0, kUtilities, 0, 0, 0, kRed, kGroupCaptionHeight);
    AddText("- Backup Files in Receiver", 0, kUtilities, kBelow, 12, 16);
    AddButton("Service/Bouquet Backup <<", 1026, kUtilities, kBelow, 12, 6, 220);
    AddText("- Restore Files to Receiver", 0, kUtilities, kBelow, 12, 20);
    AddButton("Service/Bouquet Restore >>", 1027, kUtilities, kBelow, 12, 6, 220);
}

}  // namespace boxdeck
