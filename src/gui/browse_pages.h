// The pages that read a chosen volume: the advanced-input page with its candidate search,
// and the browse page with its tree, list, preview, search and save.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <memory>
#include <vector>

#include "app/candidate_search.h"
#include "app/save_report.h"
#include "app/check_tree.h"
#include "app/volume_pages.h"
#include "gui/page_job.h"
#include "gui/preview_pane.h"
#include "gui/quarnel_window.h"
#include "recovery/name_search.h"
#include "recovery/save_walk.h"

namespace quarnel::gui {

class EntryTreeModel;
class EntryListModel;
class EntryListProxy;
class CheckHeader;

// Where a formatted or damaged volume's tables could lie: MFT, FAT and heap candidates.
class advanceOptions : public WizardPage {
  Q_OBJECT
 public:
  advanceOptions(QuarnelWindow& window, const app::RecoveryTarget& target);
  ~advanceOptions() override;
  PageJob& job() { return *job_; }

 protected:
  void onNext() override;
  void onBack() override;

 private:
  void searchEnded(const Status& result);

  app::RecoveryTarget target_;
  app::CandidateChoices choices_;
  PageReporter reporter_;
  QLabel* label_;
  QComboBox* candidates_;
  QLabel* clusterLabel_;
  QComboBox* clusters_;
  QLabel* heapLabel_;
  QComboBox* heaps_;
  JobRow row_;
  QLabel* status_;
  PageJob* job_;
};

// The chosen volume parsed as a job, then browsed: folder tree, file list, preview, name
// search and save.
class VolumeScanDlg : public WizardPage {
  Q_OBJECT
 public:
  VolumeScanDlg(QuarnelWindow& window, const app::RecoveryTarget& target);
  ~VolumeScanDlg() override;
  PageJob& job() { return *job_; }
  EntryTreeModel* model() const { return treeModel_; }
  EntryListModel* listModel() const { return listModel_; }
  EntryListProxy* listProxy() const { return listProxy_; }
  app::CheckTree* checks() const { return checks_.get(); }
  bool busy() const { return busy_; }
  const SaveResult& lastSave() const { return saved_; }

 protected:
  void onBack() override;

 private:
  enum class Work { None, Parse, Save, Search };
  void parseEnded(const Status& result);
  void treeClicked(const QModelIndex& index);
  void treeDoubleClicked(const QModelIndex& index);
  void showPreview(EntryId e);
  void save();
  void saveEnded(const Status& result);
  void search();
  void searchEnded(const Status& result);
  void chooseOutput();
  // The filter row into the list's proxy, and the "N shown of M" it leaves.
  void applyFilter();
  void showCount();
  void showProgress(bool on);
  bool refuseWhileBusy();

  app::RecoveryTarget target_;
  PageReporter reporter_;
  std::unique_ptr<ParsedVolume> volume_;
  EntryStore* store_ = nullptr;
  std::unique_ptr<app::CheckTree> checks_;
  EntryTreeModel* treeModel_ = nullptr;
  EntryListModel* listModel_ = nullptr;
  EntryListProxy* listProxy_ = nullptr;
  Work work_ = Work::None;
  bool busy_ = true;
  SaveResult saved_;
  std::unique_ptr<OutputFile> reportFile_;  // the save report, while its save runs
  std::unique_ptr<app::SaveReport> report_;
  std::string dumped_;  // the file a double click wrote
  std::vector<SearchRow> found_;

  QTreeView* tree_;
  QTableView* list_;
  CheckHeader* header_;
  QLineEdit* pattern_;
  QCheckBox* regex_;
  QCheckBox* ignoreCase_;
  QLineEdit* nameFilter_;
  QComboBox* kindFilter_;
  QLineEdit* minSize_;
  QLineEdit* maxSize_;
  QCheckBox* dated_;
  QDateEdit* from_;
  QDateEdit* to_;
  QComboBox* liveFilter_;
  QLabel* shown_;
  QPushButton* searchButton_;
  QPushButton* saveButton_;
  QLineEdit* output_;
  QCheckBox* skipExisting_;
  QCheckBox* writeReport_;
  QPushButton* openOutput_;
  QPushButton* browse_;
  PreviewPane* preview_;
  JobRow row_;
  QLabel* status_;
  QLabel* fileSize_;
  QLabel* summary_;
  PageJob* job_;
};

}  // namespace quarnel::gui
