/*
 * Looks a window up by its objectName in a fixed table and sets accessible names on the listed
 * controls found among its descendants. A window that is not in the table is left alone, and so is
 * a listed control the window lacks.
 */
#include "forms/AccessibleNames.h"

#include <QString>
#include <QWidget>
#include <utility>

namespace corbelle {

namespace {

struct Names {
    const char* window;
    // The list does not own its pairs: they last as long as the program because kNames is static
    // and brace-initialised in place.
    std::initializer_list<std::pair<const char*, const char*>> controls;
};

const Names kNames[] = {
    {"MainForm",
     {
         {"btn1", "选择数据文件"},   {"btn2", "选择索引文件"}, {"edt1", "数据文件"},
         {"edt2", "索引文件"},       {"btn9", "读取文件"},     {"btn10", "保存修改"},
         {"btn11", "增加项目"},      {"btn12", "删除项目"},    {"cbb1", "类型"},
         {"cbb2", "记录"},           {"btn3", "全选"},         {"btn4", "全不选"},
         {"btn5", "反选"},           {"rb1", "当前项目"},      {"rb2", "指定范围"},
         {"edt4", "范围起点"},       {"edt5", "范围终点"},     {"cbb3", "运算符"},
         {"edt3", "操作数"},         {"btn8", "赋值选中"},     {"chklst1", "字段列表"},
         {"tab1", "字段列表与表格"}, {"tbl1", "记录表格"},     {"edt6", "筛选条件"},
         {"statPanel0", "起始偏移"}, {"statPanel1", "描述"},
     }},
    {"FormSelectRef", {{"cbb1", "引用的记录"}}},
    {"FormSaveFile",
     {
         {"edt1", "原数据文件"},
         {"edt2", "原索引文件"},
         {"btn1", "选择新数据文件"},
         {"edt3", "新数据文件"},
         {"btn2", "选择新索引文件"},
         {"edt4", "新索引文件"},
     }},
    {"FormAdditem", {{"cbb1", "模板"}, {"edt1", "增加项数"}}},
};

}  // namespace

// Only controls that already exist are found, so call this once the window's children are built.
void NameAccessibly(QWidget& window)
{
    // The window is matched first because objectNames repeat: cbb1 is 类型 in MainForm but 模板 in
    // FormAdditem.
    for (const Names& names : kNames) {
        if (window.objectName() != QLatin1String(names.window)) continue;
        for (const auto& [objectName, name] : names.controls)
            if (auto* widget = window.findChild<QWidget*>(QLatin1String(objectName)))
                widget->setAccessibleName(QString::fromUtf8(name));
    }
}

}  // namespace corbelle
