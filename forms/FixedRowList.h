#pragma once

class QComboBox;

namespace corbelle {

// Gives `box` a drop-down list whose rows share one height, so that rows are
// placed by arithmetic and opening the box costs the same for any number of
// records (a list view lays out every row first).
void UseFixedRowList(QComboBox* box);

}  // namespace corbelle
