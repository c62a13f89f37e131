/*
 * Holds the fixed layout and naming of the window's numbered fields and answers lookups on it.
 * FindField scans one static table by key, CommandCodeForKey builds on that lookup to refuse
 * unknown and read-only keys, and FieldKeyOfName yields a key that can be looked up the same way.
 * The tables are built on first call and never change, so pointers and references into them stay
 * valid.
 */
#include "protocol/field_table.h"

namespace station::protocol {

// A row's place is its FieldIndex(), so a row put in the middle shifts the index of those after
// it. The tab numbers run separately: the last row, "29", has tab 1 and the first, "00", has 48.
// kFieldCount must equal the number of rows: with fewer rows the code still compiles, but the
// spare entries have null keys, which FindField cannot compare.
const std::array<FieldSpec, kFieldCount>& FieldTable() {
    // In creation order: telemetry column, CCD column, parameter block.
    static const std::array<FieldSpec, kFieldCount> table{{
        {"00", "PID周期：", true, 0, 356, 8, 48, "PID period:"},
        {"01", "X轴角度：", true, 0, 356, 32, 49, "X angle:"},
        {"02", "Y轴角度：", true, 0, 356, 56, 50, "Y angle:"},
        {"03", "Z轴角度：", true, 0, 356, 80, 51, "Z angle:"},
        {"04", "X轴角速度：", true, 0, 356, 104, 52, "X rate:"},
        {"05", "Y轴角速度：", true, 0, 356, 128, 53, "Y rate:"},
        {"06", "Z轴角速度：", true, 0, 356, 152, 54, "Z rate:"},
        {"07", "X轴加速度：", true, 0, 356, 176, 55, "X accel:"},
        {"08", "Y轴加速度：", true, 0, 356, 200, 56, "Y accel:"},
        {"09", "Z轴加速度：", true, 0, 356, 224, 57, "Z accel:"},
        {"10", "超声波测距：", true, 0, 356, 248, 58, "Distance:"},
        {"11", "PWM：", true, 0, 356, 272, 59, "PWM:"},
        {"12", "转向PWM：", true, 0, 356, 296, 60, "Turn PWM:"},
        {"13", "左轮PWM：", true, 0, 356, 320, 61, "Left PWM:"},
        {"14", "右轮PWM：", true, 0, 356, 344, 62, "Right PWM:"},
        {"15", "左轮计数：", true, 0, 356, 368, 63, "Left count:"},
        {"16", "右轮计数：", true, 0, 356, 392, 64, "Right count:"},
        {"17", "剩余电量：", true, 0, 356, 416, 65, "Battery:"},
        {"81", "急停状态：", true, 0, 356, 440, 66, "E-stop:"},
        {"71", "原始：", true, 0, 492, 8, 67, "Raw:"},
        {"72", "二值化：", true, 0, 492, 32, 68, "Binary:"},
        {"73", "去除毛刺：", true, 0, 492, 56, 69, "Deglitched:"},
        {"74", "上升沿：", true, 0, 492, 80, 70, "Rising:"},
        {"75", "下降沿：", true, 0, 492, 104, 71, "Falling:"},
        {"76", "中值：", true, 0, 492, 128, 72, "Centre:"},
        {"77", "中值偏差：", true, 0, 492, 152, 73, "Offset:"},
        {"78", "阀值：", true, 0, 492, 176, 74, "Threshold:"},
        {"31", "角度环：", false, 0, 640, 32, 9, "Angle loop:"},
        {"32", "角度环：", false, 0, 708, 32, 10, "Angle loop:"},
        {"33", "角度环：", false, 0, 776, 32, 11, "Angle loop:"},
        {"34", "角度环：", false, 0, 844, 32, 12, "Angle loop:"},
        {"35", "角度环：", false, 0, 912, 32, 13, "Angle loop:"},
        {"36", "角度环：", false, 0, 980, 32, 14, "Angle loop:"},
        {"41", "速度环：", false, 0, 640, 56, 15, "Speed loop:"},
        {"42", "速度环：", false, 0, 708, 56, 16, "Speed loop:"},
        {"43", "速度环：", false, 0, 776, 56, 17, "Speed loop:"},
        {"44", "速度环：", false, 0, 844, 56, 18, "Speed loop:"},
        {"45", "速度环：", false, 0, 912, 56, 19, "Speed loop:"},
        {"46", "速度环：", false, 0, 980, 56, 20, "Speed loop:"},
        {"51", "转向环：", false, 0, 640, 80, 21, "Turn loop:"},
        {"52", "转向环：", false, 0, 708, 80, 22, "Turn loop:"},
        {"53", "转向环：", false, 0, 776, 80, 23, "Turn loop:"},
        {"54", "转向环：", false, 0, 844, 80, 24, "Turn loop:"},
        {"55", "转向环：", false, 0, 912, 80, 25, "Turn loop:"},
        {"56", "转向环：", false, 0, 980, 80, 26, "Turn loop:"},
        {"61", "循迹环：", false, 0, 640, 104, 27, "Track loop:"},
        {"62", "循迹环：", false, 0, 708, 104, 28, "Track loop:"},
        {"63", "循迹环：", false, 0, 776, 104, 29, "Track loop:"},
        {"64", "循迹环：", false, 0, 844, 104, 30, "Track loop:"},
        {"65", "循迹环：", false, 0, 912, 104, 31, "Track loop:"},
        {"66", "循迹环：", false, 0, 980, 104, 32, "Track loop:"},
        {"67", "循迹参数：", false, 0, 640, 128, 33, "Tracking:"},
        {"68", "循迹参数：", false, 0, 708, 128, 34, "Tracking:"},
        {"69", "循迹参数：", false, 0, 776, 128, 35, "Tracking:"},
        {"21", "平衡角度：", false, 0, 640, 152, 36, "Bal. angle:"},
        {"22", "移动速度：", false, 140, 640, 176, 37, "Speed:"},
        {"24", "", true, 0, 708, 176, 38, ""},
        {"23", "转向角速度：", false, 120, 640, 200, 39, "Turn rate:"},
        {"28", "自动巡逻：", false, 0, 640, 224, 40, "Auto patrol:"},
        {"91", "串口波特率：", false, 0, 640, 248, 41, "Baud rate:"},
        {"92", "反馈间隔：", false, 0, 640, 272, 42, "Report every:"},
        {"93", "电池数量：", false, 0, 640, 296, 43, "Cells:"},
        {"94", "曝光时间：", false, 0, 640, 320, 44, "Exposure:"},
        {"95", "边缘像素数：", false, 0, 640, 344, 45, "Edge pixels:"},
        {"96", "毛刺像素数：", false, 0, 640, 368, 46, "Glitch pixels:"},
        {"97", "二值化标志：", false, 0, 640, 392, 47, "Binarise flag:"},
        {"29", "反馈数据：", false, 0, 640, 416, 1, "Feedback:"},
    }};
    return table;
}

// Keys are compared whole, so "1" and "011" find nothing. The result points into the table itself,
// as FieldIndex() needs: a copy of the entry would give a meaningless index.
const FieldSpec* FindField(std::string_view key) {
    for (const FieldSpec& f : FieldTable())
        if (key == f.key)
            return &f;
    return nullptr;
}

std::string_view FieldKeyOfName(std::string_view name) {
    // The prefix must match in case and exactly two characters must follow, but they need not be
    // digits: "EditXY" gives "XY", for which FindField then returns nullptr.
    if (name.size() != kFieldPrefix.size() + 2 ||
        name.substr(0, kFieldPrefix.size()) != kFieldPrefix)
        return {};
    // A view into `name`, valid only while the caller's characters are.
    return name.substr(kFieldPrefix.size());
}

std::string CommandCodeForKey(std::string_view key) {
    const FieldSpec* f = FindField(key);
    if (f == nullptr || f->readOnly)
        return {};
    // The two strings pair by position: "31" finds '3' at 1 and gives "B1", "97" finds '9' at 5
    // and gives "F7". A new editable row with another first digit needs a pair here, or it gets no
    // code.
    static constexpr std::string_view kDigits = "234569";
    static constexpr std::string_view kLetters = "ABCDEF";
    const auto at = kDigits.find(key[0]);
    if (at == std::string_view::npos)
        return {};
    // Braces make a string of these two characters; parentheses would choose the constructor that
    // repeats key[1] a number of times.
    return std::string{kLetters[at], key[1]};
}

// Each heading starts 5 or 8 pixels right of its column's left edge in the field table: 645 over
// the fields at 640, 852 over those at 844. Moving a column means changing both.
const std::array<Heading, 6>& ColumnHeadings() {
    static const std::array<Heading, 6> headings{{{"比例系数P", 645, "P gain"},
                                                  {"积分系数I", 713, "I gain"},
                                                  {"微分系数D", 781, "D gain"},
                                                  {"低通滤波", 852, "Low-pass"},
                                                  {"静态比例", 920, "Static k"},
                                                  {"动态比例", 988, "Dynamic k"}}};
    return headings;
}

} // namespace station::protocol
