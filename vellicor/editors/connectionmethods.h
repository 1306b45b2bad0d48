#pragma once

class QListWidget;
class QListWidgetItem;
class QString;

// The connection methods a new connection can use, listed alike by NewSessionDialog
// and the wizard's start page: each only when its program lies in the application
// folder, the rarer ones behind a "More..." entry until it is chosen. The group of an
// item is its Qt::UserRole data.
namespace ConnectionMethods
{

enum Group : int { Always = 0, MoreEntry = 1, Secondary = 2 };

// Fills list with the offered methods; moreText is the caller's translation of "More...".
void fill(QListWidget *list, const QString &moreText);
int groupOf(const QListWidgetItem *item);
void showGroup(QListWidget *list, int group, bool shown);

} // namespace ConnectionMethods
