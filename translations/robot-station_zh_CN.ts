<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CcdHistoryWindow</name>
    <message>
        <source>CCD history</source>
        <translation>CCD 历史</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source> Show: </source>
        <translation> 显示：</translation>
    </message>
    <message>
        <source>raw (71)</source>
        <translation>原始（71）</translation>
    </message>
    <message>
        <source>binarised (72)</source>
        <translation>二值化（72）</translation>
    </message>
    <message>
        <source>deglitched (73)</source>
        <translation>去除毛刺（73）</translation>
    </message>
    <message>
        <source>  Scans per row: </source>
        <translation>  每行扫描数：</translation>
    </message>
    <message>
        <source>sample</source>
        <translation>像素</translation>
    </message>
    <message>
        <source>level</source>
        <translation>灰度</translation>
    </message>
    <message>
        <source>%1 scans held (at most %2)</source>
        <translation>已保存 %1 次扫描（最多 %2 次）</translation>
    </message>
    <message>
        <source> · %1 skipped: a value was not a number</source>
        <translation> · 跳过 %1 次：有值不是数字</translation>
    </message>
    <message>
        <source> · cursor: %1 s ago</source>
        <translation> · 光标：%1 秒前</translation>
    </message>
    <message>
        <source>, no line</source>
        <translation>，无线</translation>
    </message>
    <message>
        <source>, centre %1</source>
        <translation>，中值 %1</translation>
    </message>
    <message>
        <source>, threshold %1</source>
        <translation>，阈值 %1</translation>
    </message>
    <message>
        <source> · paused</source>
        <translation> · 已暂停</translation>
    </message>
    <message>
        <source>CCD history (recording)</source>
        <translation>CCD 历史（录制）</translation>
    </message>
    <message>
        <source> · showing %1 s</source>
        <translation> · 显示 %1 秒</translation>
    </message>
    <message>
        <source> · cursor: at %1 s</source>
        <translation> · 光标：%1 秒处</translation>
    </message>
    <message>
        <source> (the wheel zooms)</source>
        <translation>（滚轮缩放）</translation>
    </message>
</context>
<context>
    <name>DashboardFeature</name>
    <message>
        <source>Remove from plot</source>
        <translation>从曲线中移除</translation>
    </message>
    <message>
        <source>Plot</source>
        <translation>绘制曲线</translation>
    </message>
</context>
<context>
    <name>DashboardWindow</name>
    <message>
        <source>Dashboard</source>
        <translation>仪表板</translation>
    </message>
    <message>
        <source>The robot has fallen or stopped: 急停状态 (field 81) is not 0 and its motors are cut. To recover, stand it up with 停止G (Stop; Esc here) or send the console command reset.</source>
        <translation>小车已倾倒或急停：急停状态（字段 81）不为 0，电机已断电。恢复方法：点击 停止G（在此窗口按 Esc 亦可），或在控制台发送命令 reset。</translation>
    </message>
    <message>
        <source>No field is plotted. Tick fields in the list, right-click a numbered field of the main window and choose Plot, or focus one there and press Ctrl+P.</source>
        <translation>尚未绘制任何字段。请在列表中勾选字段；或在主窗口右键单击编号字段并选择“绘制曲线”；或让该字段获得焦点后按 Ctrl+P。</translation>
    </message>
    <message>
        <source>dashboard: field %1 sends values that are not numbers; they are not plotted, and its row counts them</source>
        <translation>仪表板：字段 %1 收到非数值数据，这些值不绘制，并在其曲线行中计数</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Freeze the view (Space); data keeps arriving</source>
        <translation>冻结视图（空格键）；数据仍继续接收</translation>
    </message>
    <message>
        <source>Markers</source>
        <translation>标记</translation>
    </message>
    <message>
        <source>Show a marker for every frame sent</source>
        <translation>为每个发送的帧显示一条标记线</translation>
    </message>
    <message>
        <source>◀ Marker</source>
        <translation>◀ 标记</translation>
    </message>
    <message>
        <source>Select the previous marker (Page Up)</source>
        <translation>选择上一个标记（Page Up）</translation>
    </message>
    <message>
        <source>Marker ▶</source>
        <translation>标记 ▶</translation>
    </message>
    <message>
        <source>Select the next marker (Page Down); a click on a marker selects it too</source>
        <translation>选择下一个标记（Page Down）；单击标记也可选中</translation>
    </message>
    <message>
        <source>Overlay</source>
        <translation>叠加</translation>
    </message>
    <message>
        <source>Plot the fields selected in the list in one row</source>
        <translation>将列表中选中的字段绘制在同一行</translation>
    </message>
    <message>
        <source>Separate</source>
        <translation>分开</translation>
    </message>
    <message>
        <source>Give the selected fields a row each</source>
        <translation>选中的字段各占一行</translation>
    </message>
    <message>
        <source> View </source>
        <translation> 视图 </translation>
    </message>
    <message>
        <source>How many seconds the live view shows</source>
        <translation>实时视图显示的秒数</translation>
    </message>
    <message>
        <source> History </source>
        <translation> 历史 </translation>
    </message>
    <message>
        <source>How long each plotted field&apos;s history is kept</source>
        <translation>每个已绘制字段的历史数据保留时长</translation>
    </message>
    <message>
        <source>Export PNG…</source>
        <translation>导出 PNG…</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>导出 CSV…</translation>
    </message>
    <message>
        <source>The data in view: time_s and one column per field</source>
        <translation>视图内的数据：time_s 列，另每个字段一列</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>Filter: key or caption</source>
        <translation>筛选：编号或名称</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>paused: wheel zooms, drag pans; Space resumes</source>
        <translation>已暂停：滚轮缩放，拖动平移；空格键继续</translation>
    </message>
    <message>
        <source>live, last %1 s</source>
        <translation>实时，最近 %1 秒</translation>
    </message>
    <message>
        <source> · %1 samples dropped before their history ran out (over %2 per field)</source>
        <translation> · 有 %1 个样本在历史时长到期前被丢弃（每字段超过 %2 个）</translation>
    </message>
    <message>
        <source> · recording: %1 rows</source>
        <translation> · 录制中：%1 行</translation>
    </message>
    <message>
        <source>, %1 lost</source>
        <translation>，丢失 %1 行</translation>
    </message>
    <message>
        <source>Export the plots</source>
        <translation>导出曲线图</translation>
    </message>
    <message>
        <source>Export the data in view</source>
        <translation>导出视图内的数据</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source> min</source>
        <translation> 分钟</translation>
    </message>
    <message>
        <source>Carry each field&apos;s last value forward</source>
        <translation>空白处沿用各字段上一个值</translation>
    </message>
    <message>
        <source>Name the fields in a comment line</source>
        <translation>用注释行列出字段名称</translation>
    </message>
    <message>
        <source>Responses</source>
        <translation>响应</translation>
    </message>
    <message>
        <source>The robot has fallen or stopped: E-stop (field 81) is not 0 and its motors are cut. To recover, stand it up with Stop (G) (Esc here) or send the console command reset.</source>
        <translation>小车已倾倒或急停：E-stop（字段 81）不为 0，电机已断电。恢复方法：点击 Stop (G)（在此窗口按 Esc 亦可），或在控制台发送命令 reset。</translation>
    </message>
</context>
<context>
    <name>LinkStatus</name>
    <message>
        <source>connected to %1</source>
        <translation>已连接到 %1</translation>
    </message>
    <message>
        <source>connecting to %1 (link lost: %2)</source>
        <translation>正在连接 %1（连接断开：%2）</translation>
    </message>
    <message>
        <source>disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>disconnected (%1)</source>
        <translation>未连接（%1）</translation>
    </message>
    <message>
        <source>%1 frames/s</source>
        <translation>%1 帧/秒</translation>
    </message>
    <message>
        <source>no frame yet</source>
        <translation>尚未收到帧</translation>
    </message>
    <message>
        <source>last frame %1 s ago</source>
        <translation>上一帧在 %1 秒前</translation>
    </message>
    <message>
        <source>%1 rejected line</source>
        <translation>%1 行被拒收</translation>
    </message>
    <message>
        <source>%1 rejected lines</source>
        <translation>%1 行被拒收</translation>
    </message>
</context>
<context>
    <name>Measures</name>
    <message>
        <source>%1 samples, at least %2 needed</source>
        <translation>%1 个样本，至少需要 %2 个</translation>
    </message>
    <message>
        <source>no sample for %1 s from %2 s</source>
        <translation>自 %2 秒起 %1 秒内无样本</translation>
    </message>
    <message>
        <source>measured</source>
        <translation>已测得</translation>
    </message>
    <message>
        <source>too few samples</source>
        <translation>样本过少</translation>
    </message>
    <message>
        <source>a gap in the data</source>
        <translation>数据有间断</translation>
    </message>
    <message>
        <source>no step</source>
        <translation>无阶跃</translation>
    </message>
    <message>
        <source>window cut by the next marker</source>
        <translation>窗口被下一个标记截断</translation>
    </message>
    <message>
        <source>no oscillation</source>
        <translation>无振荡</translation>
    </message>
    <message>
        <source>no overshoot</source>
        <translation>无超调</translation>
    </message>
    <message>
        <source>level not reached</source>
        <translation>未达到所需水平</translation>
    </message>
    <message>
        <source>not settled</source>
        <translation>未稳定</translation>
    </message>
    <message>
        <source>zero before</source>
        <translation>之前为零</translation>
    </message>
    <message>
        <source>the setpoint is not a number</source>
        <translation>设定值不是数字</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>no spectral peak of two cycles or more</source>
        <translation>无两个周期以上的频谱峰</translation>
    </message>
    <message>
        <source>after %1 s</source>
        <translation>于 %1 秒后</translation>
    </message>
    <message>
        <source>fewer than 2 samples in the last 20 %</source>
        <translation>最后 20 % 内样本少于 2 个</translation>
    </message>
    <message>
        <source>already past 10 % at the first sample</source>
        <translation>首个样本已超过 10 %</translation>
    </message>
    <message>
        <source>never reached 90 % of the step</source>
        <translation>始终未达到阶跃的 90 %</translation>
    </message>
    <message>
        <source>without overshoot the damping ratio is 1 or more</source>
        <translation>无超调时阻尼比不小于 1</translation>
    </message>
    <message>
        <source>outside +/- 2 % at the window&apos;s end</source>
        <translation>窗口结束时仍在 ±2 % 之外</translation>
    </message>
    <message>
        <source>fewer than two peaks stand out of the noise</source>
        <translation>高于噪声的峰少于两个</translation>
    </message>
    <message>
        <source>the peaks do not decay</source>
        <translation>峰值不衰减</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>the window starts %1 s before the first sample</source>
        <translation>窗口比第一个样本早 %1 秒开始</translation>
    </message>
    <message>
        <source>window too short</source>
        <translation>窗口过短</translation>
    </message>
    <message>
        <source>the window starts before the recording</source>
        <translation>窗口始于记录开始之前</translation>
    </message>
    <message>
        <source>under one sample interval</source>
        <translation>不足一个采样间隔</translation>
    </message>
    <message>
        <source>before-value within the noise</source>
        <translation>之前的值在噪声之内</translation>
    </message>
    <message>
        <source>beyond the double range</source>
        <translation>超出双精度范围</translation>
    </message>
    <message>
        <source>not this shape of response</source>
        <translation>不属于这种响应形态</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 毫秒</translation>
    </message>
    <message>
        <source>not measurable</source>
        <translation>无法测量</translation>
    </message>
    <message>
        <source>no response beyond the noise</source>
        <translation>无超出噪声的响应</translation>
    </message>
    <message>
        <source>step to a new level</source>
        <translation>阶跃到新的水平</translation>
    </message>
    <message>
        <source>transient returning to its baseline</source>
        <translation>回到基线的瞬态</translation>
    </message>
    <message>
        <source>growing or sustained swing</source>
        <translation>增长或持续的振荡</translation>
    </message>
    <message>
        <source>not settled within the window</source>
        <translation>窗口内未稳定</translation>
    </message>
    <message>
        <source>window shorter than two periods of the ~%1 Hz swing</source>
        <translation>窗口短于约 %1 赫兹振荡的两个周期</translation>
    </message>
    <message>
        <source>before %1, noise %2</source>
        <translation>之前 %1，噪声 %2</translation>
    </message>
    <message>
        <source>fewer than 2 samples in the %1 s before the marker</source>
        <translation>标记前 %1 秒内样本少于 2 个</translation>
    </message>
    <message>
        <source>the level change does not fit a double</source>
        <translation>水平变化超出双精度范围</translation>
    </message>
    <message>
        <source>level change %1 within 5 x the noise %2</source>
        <translation>水平变化 %1 在噪声 %2 的 5 倍之内</translation>
    </message>
    <message>
        <source>up to %1 from its final level in the last 20 %</source>
        <translation>最后 20 % 内距最终值最多 %1</translation>
    </message>
    <message>
        <source>outside +/- 5 % of the excursion at the end</source>
        <translation>结束时仍在偏移量的 ±5 % 之外</translation>
    </message>
    <message>
        <source>fewer than three peaks stand out of the noise</source>
        <translation>突出于噪声的峰少于三个</translation>
    </message>
    <message>
        <source>the final level still drifts %1 % in the last 20 %</source>
        <translation>最后 20 % 内最终值仍漂移 %1 %</translation>
    </message>
</context>
<context>
    <name>Notice</name>
    <message>
        <source>robot not reached: retrying</source>
        <translation>未连上小车：正在重试</translation>
    </message>
    <message>
        <source>the robot will not read this line: its checksum byte is 0x0A, a line feed, which cuts it short</source>
        <translation>小车无法读取这一行：其校验字节为 0x0A（换行符），会把该行截断</translation>
    </message>
    <message>
        <source>connection lost: reconnecting</source>
        <translation>连接已断开：正在重连</translation>
    </message>
    <message>
        <source>auto-reconnect off: not reconnecting</source>
        <translation>自动重连已关闭：不再重连</translation>
    </message>
    <message>
        <source>reconnected</source>
        <translation>已重新连接</translation>
    </message>
    <message>
        <source>not connected: %1 not sent</source>
        <translation>未连接：%1 未发送</translation>
    </message>
    <message>
        <source>link lost: %1</source>
        <translation>连接断开：%1</translation>
    </message>
    <message>
        <source>recording to %1 failed: %2; every further row is lost</source>
        <translation>录制到 %1 失败：%2；之后的每一行都将丢失</translation>
    </message>
    <message>
        <source>recording to %1 falls behind: rows are being lost</source>
        <translation>录制到 %1 跟不上：正在丢失数据行</translation>
    </message>
    <message>
        <source>recording to %1 caught up; %2 rows lost so far</source>
        <translation>录制到 %1 已赶上；迄今丢失 %2 行</translation>
    </message>
    <message>
        <source>recording stopped: %1 holds %2 rows</source>
        <translation>录制已停止：%1 共 %2 行</translation>
    </message>
    <message>
        <source>, %1 rows lost</source>
        <translation>，丢失 %1 行</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>连接被拒绝</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>unreachable</source>
        <translation>无法到达</translation>
    </message>
    <message>
        <source>name not resolved</source>
        <translation>无法解析主机名</translation>
    </message>
    <message>
        <source>CCD history: a CCD value that is not a number; its rows are skipped and counted in the history window</source>
        <translation>CCD 历史：收到非数值的 CCD 数据；这些行被跳过，并在历史窗口中计数</translation>
    </message>
</context>
<context>
    <name>ParamFile</name>
    <message>
        <source>not UTF-8 text</source>
        <translation>不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>no &quot;=&quot; (a parameter line is KEY = VALUE)</source>
        <translation>缺少“=”（参数行的格式为 KEY = VALUE）</translation>
    </message>
    <message>
        <source>no key before &quot;=&quot;</source>
        <translation>“=”前没有编号</translation>
    </message>
    <message>
        <source>field %1 is read-only: nothing is sent to it</source>
        <translation>字段 %1 为只读：不会向它发送任何内容</translation>
    </message>
    <message>
        <source>no editable field has the key %1</source>
        <translation>没有编号为 %1 的可编辑字段</translation>
    </message>
    <message>
        <source>field %1 has no value after &quot;=&quot;; not loaded</source>
        <translation>字段 %1 的“=”后没有值；未载入</translation>
    </message>
    <message>
        <source>the value of field %1 is %2 characters long, more than a field holds (%3); not loaded</source>
        <translation>字段 %1 的值长 %2 个字符，超过字段可容纳的长度（%3）；未载入</translation>
    </message>
    <message>
        <source>the value of field %1 holds a control character</source>
        <translation>字段 %1 的值含有控制字符</translation>
    </message>
    <message>
        <source>field %1 again (first on line %2); this later value is used</source>
        <translation>字段 %1 重复出现（首次在第 %2 行）；采用此处较后的值</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>第 %1 行：%2</translation>
    </message>
</context>
<context>
    <name>ParamsFeature</name>
    <message>
        <source>Parameter sets (*.params);;All files (*)</source>
        <translation>参数组 (*.params);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Save the fields&apos; parameter set</source>
        <translation>保存各字段的参数组</translation>
    </message>
    <message>
        <source>Open a parameter set to compare</source>
        <translation>打开参数组进行比较</translation>
    </message>
    <message>
        <source>The robot&apos;s set: its first report of each parameter since connecting to %1</source>
        <translation>小车参数组：连接到 %1 以来小车首次上报的各项参数</translation>
    </message>
    <message>
        <source>The robot&apos;s set</source>
        <translation>小车参数组</translation>
    </message>
    <message>
        <source>Save the robot&apos;s parameter set</source>
        <translation>保存小车的参数组</translation>
    </message>
    <message>
        <source>... and %1 more warnings</source>
        <translation>……另有 %1 条警告</translation>
    </message>
    <message>
        <source>File: %1 (%2 fields)</source>
        <translation>文件：%1（%2 个字段）</translation>
    </message>
    <message>
        <source>; %1 lines skipped or replaced, listed below</source>
        <translation>；%1 行被跳过或替换，见下方列表</translation>
    </message>
    <message>
        <source>Text in the file</source>
        <translation>文件中的值</translation>
    </message>
</context>
<context>
    <name>ParamsWindow</name>
    <message>
        <source>not in this set</source>
        <translation>不在此参数组中</translation>
    </message>
    <message>
        <source>Parameter set</source>
        <translation>参数组</translation>
    </message>
    <message>
        <source>Parameter sets</source>
        <translation>参数组</translation>
    </message>
    <message>
        <source>Field (tick to fill or send)</source>
        <translation>字段（勾选以填入或发送）</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>代码</translation>
    </message>
    <message>
        <source>Fill the ticked fields</source>
        <translation>填入勾选的字段</translation>
    </message>
    <message>
        <source>Set the ticked fields&apos; texts; nothing is sent</source>
        <translation>只设置勾选字段的内容，不发送</translation>
    </message>
    <message>
        <source>Send the ticked fields</source>
        <translation>发送勾选的字段</translation>
    </message>
    <message>
        <source>Set and enter each ticked field, as Enter in the field does</source>
        <translation>设置并提交每个勾选的字段，与在字段中按回车相同</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Parameter set — %1</source>
        <translation>参数组 — %1</translation>
    </message>
    <message>
        <source>A motion setpoint: sending it sets the robot moving, so it is never ticked for you</source>
        <translation>运动设定值：发送后小车会开始运动，因此不会自动勾选</translation>
    </message>
    <message>
        <source>Filled %1 fields; nothing sent</source>
        <translation>已填入 %1 个字段，未发送</translation>
    </message>
    <message>
        <source>Sent %1 fields</source>
        <translation>已发送 %1 个字段</translation>
    </message>
    <message>
        <source>Link open.</source>
        <translation>连接已打开。</translation>
    </message>
    <message>
        <source>Link closed: sending is disabled.</source>
        <translation>连接已关闭：无法发送。</translation>
    </message>
    <message>
        <source>Current text</source>
        <translation>当前值</translation>
    </message>
    <message>
        <source>The robot reports</source>
        <translation>小车上报值</translation>
    </message>
    <message>
        <source>not reported since the link opened</source>
        <translation>连接打开以来尚未上报</translation>
    </message>
    <message>
        <source>the field shows “%1”; the robot runs “%2”</source>
        <translation>字段显示“%1”；小车实际运行“%2”</translation>
    </message>
    <message>
        <source>the robot runs what the field shows</source>
        <translation>小车运行的值与字段显示一致</translation>
    </message>
    <message>
        <source>%1 of %2 fields differ, %3 ticked; %4 not what the robot reports. %5</source>
        <translation>%2 个字段中有 %1 个不同，已勾选 %3 个；%4 个与小车上报值不符。%5</translation>
    </message>
</context>
<context>
    <name>RecordingFeature</name>
    <message>
        <source>Note on the run</source>
        <translation>运行备注</translation>
    </message>
    <message>
        <source>Note:</source>
        <translation>备注：</translation>
    </message>
    <message>
        <source>recording since %1 to </source>
        <translation>开始录制（%1），写入 </translation>
    </message>
</context>
<context>
    <name>ResponsesPanel</name>
    <message>
        <source>mean before</source>
        <translation>之前均值</translation>
    </message>
    <message>
        <source>mean after</source>
        <translation>之后均值</translation>
    </message>
    <message>
        <source>peak-to-peak before</source>
        <translation>之前峰峰值</translation>
    </message>
    <message>
        <source>peak-to-peak after</source>
        <translation>之后峰峰值</translation>
    </message>
    <message>
        <source>peak-to-peak after/before</source>
        <translation>峰峰值 之后/之前</translation>
    </message>
    <message>
        <source>oscillation before (Hz)</source>
        <translation>之前主频（Hz）</translation>
    </message>
    <message>
        <source>oscillation after (Hz)</source>
        <translation>之后主频（Hz）</translation>
    </message>
    <message>
        <source>oscillation after/before</source>
        <translation>主频 之后/之前</translation>
    </message>
    <message>
        <source>its amplitude before</source>
        <translation>之前主频幅值</translation>
    </message>
    <message>
        <source>its amplitude after</source>
        <translation>之后主频幅值</translation>
    </message>
    <message>
        <source>amplitude after/before</source>
        <translation>幅值 之后/之前</translation>
    </message>
    <message>
        <source>step: baseline y0</source>
        <translation>阶跃：基线 y0</translation>
    </message>
    <message>
        <source>step: final value yf</source>
        <translation>阶跃：终值 yf</translation>
    </message>
    <message>
        <source>step: rise time 10-90 % (s)</source>
        <translation>阶跃：上升时间 10–90 %（秒）</translation>
    </message>
    <message>
        <source>step: overshoot (%)</source>
        <translation>阶跃：超调量（%）</translation>
    </message>
    <message>
        <source>step: peak time (s)</source>
        <translation>阶跃：峰值时间（秒）</translation>
    </message>
    <message>
        <source>step: settling time 2 % (s)</source>
        <translation>阶跃：调节时间 2 %（秒）</translation>
    </message>
    <message>
        <source>step: damping from overshoot</source>
        <translation>阶跃：阻尼比（由超调量）</translation>
    </message>
    <message>
        <source>step: damping from decrement</source>
        <translation>阶跃：阻尼比（由衰减率）</translation>
    </message>
    <message>
        <source>tracking: steady-state error</source>
        <translation>跟踪：稳态误差</translation>
    </message>
    <message>
        <source>standard deviation before</source>
        <translation>之前的标准差</translation>
    </message>
    <message>
        <source>standard deviation after</source>
        <translation>之后的标准差</translation>
    </message>
    <message>
        <source>standard deviation after/before</source>
        <translation>标准差 之后/之前</translation>
    </message>
    <message>
        <source>noise (deviation, from roughness)</source>
        <translation>噪声（由粗糙度得出的标准差）</translation>
    </message>
    <message>
        <source>transient: peak excursion</source>
        <translation>瞬态：峰值偏移</translation>
    </message>
    <message>
        <source>transient: time to peak (s)</source>
        <translation>瞬态：到达峰值时间（秒）</translation>
    </message>
    <message>
        <source>transient: return time 5 % (s)</source>
        <translation>瞬态：回到 5 % 以内的时间（秒）</translation>
    </message>
    <message>
        <source>transient: decay ratio per cycle</source>
        <translation>瞬态：每周期衰减比</translation>
    </message>
    <message>
        <source>swing: frequency (Hz)</source>
        <translation>振荡：频率（赫兹）</translation>
    </message>
    <message>
        <source>swing: growth per cycle</source>
        <translation>振荡：每周期增长</translation>
    </message>
</context>
<context>
    <name>ReviewWindow</name>
    <message>
        <source>The measures of every marker of run A are taken when this tab is opened.</source>
        <translation>打开此标签页时才计算运行 A 每个标记处的测量值。</translation>
    </message>
    <message>
        <source>time (s)</source>
        <translation>时间 (s)</translation>
    </message>
    <message>
        <source>note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>state</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>reported</source>
        <translation>机器人报告</translation>
    </message>
    <message>
        <source>mean before</source>
        <translation>之前均值</translation>
    </message>
    <message>
        <source>mean after</source>
        <translation>之后均值</translation>
    </message>
    <message>
        <source>osc. after (Hz)</source>
        <translation>之后振荡（Hz）</translation>
    </message>
    <message>
        <source>rise (s)</source>
        <translation>上升时间（s）</translation>
    </message>
    <message>
        <source>overshoot %</source>
        <translation>超调 %</translation>
    </message>
    <message>
        <source>peak (s)</source>
        <translation>峰值时间（s）</translation>
    </message>
    <message>
        <source>settling (s)</source>
        <translation>调节时间（s）</translation>
    </message>
    <message>
        <source>damping</source>
        <translation>阻尼</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>回看</translation>
    </message>
    <message>
        <source>Open recording…</source>
        <translation>打开录制文件…</translation>
    </message>
    <message>
        <source>Compare with…</source>
        <translation>与之比较…</translation>
    </message>
    <message>
        <source>Zoom all</source>
        <translation>全部显示</translation>
    </message>
    <message>
        <source>Previous marker</source>
        <translation>上一个标记</translation>
    </message>
    <message>
        <source>Next marker</source>
        <translation>下一个标记</translation>
    </message>
    <message>
        <source>CCD history</source>
        <translation>CCD 历史</translation>
    </message>
    <message>
        <source> Window (s) </source>
        <translation> 窗口（s） </translation>
    </message>
    <message>
        <source> Align run B at </source>
        <translation> 运行 B 对齐于 </translation>
    </message>
    <message>
        <source>the starts</source>
        <translation>开始处</translation>
    </message>
    <message>
        <source>the selected marker and</source>
        <translation>所选标记与</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>At the marker and the cursor</source>
        <translation>标记与光标处</translation>
    </message>
    <message>
        <source>field</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>run</source>
        <translation>运行</translation>
    </message>
    <message>
        <source>code</source>
        <translation>代码</translation>
    </message>
    <message>
        <source>caption</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>from</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>since (s)</source>
        <translation>起始（s）</translation>
    </message>
    <message>
        <source>run B</source>
        <translation>运行 B</translation>
    </message>
    <message>
        <source>run A</source>
        <translation>运行 A</translation>
    </message>
    <message>
        <source>Responses</source>
        <translation>响应</translation>
    </message>
    <message>
        <source>In effect at the cursor</source>
        <translation>光标处生效的参数</translation>
    </message>
    <message>
        <source>Differences A/B</source>
        <translation>A/B 差异</translation>
    </message>
    <message>
        <source>Open a recording (Open recording…).</source>
        <translation>请打开一个录制文件（打开录制文件…）。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Loading %1…</source>
        <translation>正在加载 %1…</translation>
    </message>
    <message>
        <source>%1: loading cancelled after %2 rows; showing what was read</source>
        <translation>%1：读取 %2 行后已取消加载；显示已读取的内容</translation>
    </message>
    <message>
        <source>Review – %1</source>
        <translation>回看 – %1</translation>
    </message>
    <message>
        <source>Review – %1 vs %2</source>
        <translation>回看 – %1 对比 %2</translation>
    </message>
    <message>
        <source>%1 (run %2): %3 rows, %4 samples, %5 markers, %6 s%7</source>
        <translation>%1（运行 %2）：%3 行，%4 个样本，%5 个标记，%6 s%7</translation>
    </message>
    <message>
        <source> (incomplete)</source>
        <translation>（不完整）</translation>
    </message>
    <message>
        <source>Responses of run A (all markers)</source>
        <translation>运行 A 的响应（全部标记）</translation>
    </message>
    <message>
        <source>CCD history: the recording is still loading.</source>
        <translation>CCD 历史：录制文件仍在加载。</translation>
    </message>
    <message>
        <source>CCD history: open a recording first.</source>
        <translation>CCD 历史：请先打开一个录制文件。</translation>
    </message>
    <message>
        <source>CCD history: %1 holds no CCD scan (fields 71 to 78).</source>
        <translation>CCD 历史：%1 不含 CCD 扫描（字段 71 至 78）。</translation>
    </message>
    <message>
        <source>Open recording</source>
        <translation>打开录制文件</translation>
    </message>
    <message>
        <source>Compare with</source>
        <translation>与之比较</translation>
    </message>
    <message>
        <source>Session recordings (*.csv);;All files (*)</source>
        <translation>会话录制文件 (*.csv);;所有文件 (*)</translation>
    </message>
    <message>
        <source>%1 at %2 s %3</source>
        <translation>%1 于 %2 s %3</translation>
    </message>
    <message>
        <source>not in this run</source>
        <translation>此运行中没有</translation>
    </message>
    <message>
        <source>Recording as MCAP…</source>
        <translation>录制文件导出为 MCAP…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Plots as PNG…</source>
        <translation>曲线图导出为 PNG…</translation>
    </message>
    <message>
        <source>Export the plots</source>
        <translation>导出曲线图</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Plots as SVG…</source>
        <translation>曲线图导出为 SVG…</translation>
    </message>
    <message>
        <source>SVG images (*.svg)</source>
        <translation>SVG 图像 (*.svg)</translation>
    </message>
    <message>
        <source>Shown range as CSV…</source>
        <translation>显示范围导出为 CSV…</translation>
    </message>
    <message>
        <source>Export the shown range</source>
        <translation>导出显示范围</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Responses as CSV…</source>
        <translation>响应表导出为 CSV…</translation>
    </message>
    <message>
        <source>Export the Responses table</source>
        <translation>导出响应表</translation>
    </message>
    <message>
        <source>Differences A/B as CSV…</source>
        <translation>A/B 差异导出为 CSV…</translation>
    </message>
    <message>
        <source>Export the differences</source>
        <translation>导出差异</translation>
    </message>
    <message>
        <source>Copy the Responses table</source>
        <translation>复制响应表</translation>
    </message>
    <message>
        <source>Copy the differences A/B</source>
        <translation>复制 A/B 差异</translation>
    </message>
    <message>
        <source>standard deviation after/before</source>
        <translation>标准差 之后/之前</translation>
    </message>
    <message>
        <source>Copy the marker&apos;s payload</source>
        <translation>复制标记的载荷</translation>
    </message>
    <message>
        <source>The whole payload of the selected marker, read again from the file (labels and cells show its start)</source>
        <translation>所选标记的完整载荷，从文件中重新读取（标签和表格只显示其开头）</translation>
    </message>
    <message>
        <source>Copied the marker&apos;s payload (%1 bytes).</source>
        <translation>已复制标记的载荷（%1 字节）。</translation>
    </message>
    <message>
        <source>Frequency response</source>
        <translation>频率响应</translation>
    </message>
    <message>
        <source>%1: %2 holds no sweep (no run of A1, A2 or A3 sends at a steady rate for 10 s or more)</source>
        <translation>%1：%2 中没有扫频（没有以稳定速率持续 10 秒或更久的 A1、A2 或 A3 发送）</translation>
    </message>
    <message>
        <source>%1: %2, sweep 1 of %3, %4</source>
        <translation>%1：%2，第 1 次扫频（共 %3 次），%4</translation>
    </message>
    <message>
        <source> (cut)</source>
        <translation>（被截断）</translation>
    </message>
    <message>
        <source>Frequency response: open a recording first.</source>
        <translation>频率响应：请先打开一个录制文件。</translation>
    </message>
    <message>
        <source>Frequency response: %1</source>
        <translation>频率响应：%1</translation>
    </message>
    <message>
        <source>the same angle-loop gains</source>
        <translation>角度环增益相同</translation>
    </message>
    <message>
        <source>A %1; B %2</source>
        <translation>A %1；B %2</translation>
    </message>
    <message>
        <source>before</source>
        <translation>之前</translation>
    </message>
    <message>
        <source>after</source>
        <translation>之后</translation>
    </message>
    <message>
        <source>Note at the cursor…</source>
        <translation>在光标处记笔记…</translation>
    </message>
    <message>
        <source>Write a one-line note into the recording shown, at the cursor (or the middle of the view)</source>
        <translation>在所示记录中写入一行笔记，位于光标处（无光标时位于视图中间）</translation>
    </message>
    <message>
        <source>Note: open a recording first.</source>
        <translation>笔记：请先打开一个记录。</translation>
    </message>
    <message>
        <source>Note: %1 is the recording the station is writing now; Ctrl+N in the station&apos;s other windows notes the live run.</source>
        <translation>笔记：%1 是工作站正在写入的记录；在工作站的其他窗口中按 Ctrl+N 为当前运行记笔记。</translation>
    </message>
    <message>
        <source>Note: %1 could not be looked at when it was opened; open it again.</source>
        <translation>笔记：打开 %1 时无法查看该文件；请重新打开。</translation>
    </message>
    <message>
        <source>Note on the recording</source>
        <translation>记录上的笔记</translation>
    </message>
    <message>
        <source>Note at %1 s:</source>
        <translation>%1 秒处的笔记：</translation>
    </message>
    <message>
        <source>Note: an empty note is not written.</source>
        <translation>笔记：空笔记不会写入。</translation>
    </message>
    <message>
        <source>Note not written: %1</source>
        <translation>笔记未写入：%1</translation>
    </message>
    <message>
        <source>Note written at %1 s into %2.</source>
        <translation>笔记已写入 %2 的 %1 秒处。</translation>
    </message>
</context>
<context>
    <name>RowOverlay</name>
    <message>
        <source>%1 frames</source>
        <translation>%1 帧</translation>
    </message>
    <message>
        <source>… and %1 more</source>
        <translation>…… 另有 %1 帧</translation>
    </message>
</context>
<context>
    <name>SessionReader</name>
    <message>
        <source>%1 (and %2 later row like it)</source>
        <translation>%1（其后还有 %2 行同样如此）</translation>
    </message>
    <message>
        <source>%1 (and %2 later rows like it)</source>
        <translation>%1（其后还有 %2 行同样如此）</translation>
    </message>
    <message>
        <source>empty file: no header line &quot;%1&quot;</source>
        <translation>空文件：没有表头行“%1”</translation>
    </message>
    <message>
        <source>wrong header &quot;%1&quot;: a session file starts with &quot;%2&quot;</source>
        <translation>表头“%1”不对：会话文件以“%2”开头</translation>
    </message>
    <message>
        <source>the last line has no line end (the recording was cut off?); it is left out</source>
        <translation>最后一行没有行尾（录制被中断了？）；已略去</translation>
    </message>
    <message>
        <source>time %1 s is beyond the longest recording taken (%2 s); the row is left out</source>
        <translation>时间 %1 秒超出可读取的最长录制（%2 秒）；此行已略去</translation>
    </message>
    <message>
        <source>time %1 s goes back before the %2 s of an earlier row; the row is taken at %2 s</source>
        <translation>时间 %1 秒早于前面某行的 %2 秒；此行按 %2 秒读取</translation>
    </message>
    <message>
        <source>the file grew while it was read: only the %1 bytes it had when it was opened are shown; open it again for the rest</source>
        <translation>读取期间文件变大了：只显示打开时已有的 %1 字节；其余部分请重新打开</translation>
    </message>
    <message>
        <source>cancelled while the view was prepared: %1 fields left out</source>
        <translation>准备视图时已取消：略去 %1 个字段</translation>
    </message>
</context>
<context>
    <name>StationMenu</name>
    <message>
        <source>Frequency response sweep…</source>
        <translation>频率响应扫频…</translation>
    </message>
    <message>
        <source>Dashboard (plot the focused field)</source>
        <translation>仪表板（绘制当前焦点字段）</translation>
    </message>
    <message>
        <source>Record session</source>
        <translation>录制会话</translation>
    </message>
    <message>
        <source>Note on the run…</source>
        <translation>为本次运行添加备注…</translation>
    </message>
    <message>
        <source>Open recording…</source>
        <translation>打开录制文件…</translation>
    </message>
    <message>
        <source>Save parameter set…</source>
        <translation>保存参数组…</translation>
    </message>
    <message>
        <source>Open / compare parameter set…</source>
        <translation>打开 / 比较参数组…</translation>
    </message>
    <message>
        <source>Compare with the robot&apos;s set…</source>
        <translation>与小车参数组比较…</translation>
    </message>
    <message>
        <source>Save the robot&apos;s set…</source>
        <translation>保存小车参数组…</translation>
    </message>
    <message>
        <source>Auto-reconnect</source>
        <translation>自动重连</translation>
    </message>
    <message>
        <source>English captions</source>
        <translation>英文标签（English captions）</translation>
    </message>
    <message>
        <source>Stop (as 停止G)</source>
        <translation>停止（同 停止G）</translation>
    </message>
    <message>
        <source>CCD history</source>
        <translation>CCD 历史</translation>
    </message>
    <message>
        <source>Step train…</source>
        <translation>阶跃序列…</translation>
    </message>
    <message>
        <source>Live endpoint for viewers</source>
        <translation>供查看器使用的实时端点</translation>
    </message>
    <message>
        <source>MQTT bridge</source>
        <translation>MQTT 桥接</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Copy the value</source>
        <translation>复制数值</translation>
    </message>
</context>
<context>
    <name>station::dashboard::PlotRows</name>
    <message>
        <source>seconds before now</source>
        <translation>距现在的秒数</translation>
    </message>
    <message>
        <source>seconds of the recording</source>
        <translation>录制时间（秒）</translation>
    </message>
    <message>
        <source>   at %1 s: %2</source>
        <translation>   %1 秒处：%2</translation>
    </message>
    <message>
        <source>–</source>
        <translation>–</translation>
    </message>
    <message>
        <source>   no value yet</source>
        <translation>   尚无数值</translation>
    </message>
    <message>
        <source>   (min %1, max %2, mean %3)</source>
        <translation>   （最小 %1，最大 %2，平均 %3）</translation>
    </message>
    <message>
        <source>   (min %1, max %2)</source>
        <translation>   （最小 %1，最大 %2）</translation>
    </message>
    <message>
        <source>   %1 not numbers skipped</source>
        <translation>   已跳过 %1 个非数值</translation>
    </message>
    <message>
        <source>   %1 beyond the double range skipped</source>
        <translation>   已跳过 %1 个超出双精度范围的值</translation>
    </message>
    <message>
        <source>   at %1 s: A %2, B %3, B − A %4</source>
        <translation>   %1 秒处：A %2，B %3，B − A %4</translation>
    </message>
    <message>
        <source>, mean %1, min %2, max %3</source>
        <translation>，平均 %1，最小 %2，最大 %3</translation>
    </message>
    <message>
        <source>   Δt %1 s: Δ %2</source>
        <translation>   Δt %1 秒：Δ %2</translation>
    </message>
    <message>
        <source>; B Δ %1</source>
        <translation>；B Δ %1</translation>
    </message>
</context>
<context>
    <name>station::dashboard::ResponseOverlayWindow</name>
    <message>
        <source>Overlay of responses</source>
        <translation>响应叠加</translation>
    </message>
    <message>
        <source>Markers:</source>
        <translation>标记：</translation>
    </message>
    <message>
        <source>selected in the table</source>
        <translation>表中选中的</translation>
    </message>
    <message>
        <source>every %1</source>
        <translation>所有 %1</translation>
    </message>
    <message>
        <source>s after the marker</source>
        <translation>标记后（秒）</translation>
    </message>
    <message>
        <source>%1 on %2: not normalised, %3</source>
        <translation>%1 对 %2：未归一化，%3</translation>
    </message>
    <message>
        <source>No measured marker is picked.</source>
        <translation>未选取已测量的标记。</translation>
    </message>
    <message>
        <source>Normalise</source>
        <translation>归一化</translation>
    </message>
    <message>
        <source>A step from 0 at its baseline to 1 at its final value, a transient from 0 at its baseline to 1 at its peak excursion; other shapes are left out, with why</source>
        <translation>阶跃：基线为 0、终值为 1；瞬态：基线为 0、峰值偏移为 1；其他形状不绘制，并说明原因</translation>
    </message>
    <message>
        <source>Runs:</source>
        <translation>运行：</translation>
    </message>
    <message>
        <source>A and B</source>
        <translation>A 和 B</translation>
    </message>
    <message>
        <source>A only</source>
        <translation>仅 A</translation>
    </message>
    <message>
        <source>B only</source>
        <translation>仅 B</translation>
    </message>
</context>
<context>
    <name>station::dashboard::ResponsesPanel</name>
    <message>
        <source>Window T</source>
        <translation>窗口 T</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>How long before and after each marker is measured; the window ends early at the next marker of the same command</source>
        <translation>每个标记前后各测量多长时间；遇到同一命令的下一个标记时窗口提前结束</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>列</translation>
    </message>
    <message>
        <source>The measures the table shows for each field</source>
        <translation>表中为每个字段显示的测量项</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>导出 CSV…</translation>
    </message>
    <message>
        <source>The Responses table, every line, as CSV</source>
        <translation>将响应表的全部行导出为 CSV</translation>
    </message>
    <message>
        <source>Overlay…</source>
        <translation>叠加…</translation>
    </message>
    <message>
        <source>The responses after several markers aligned at the marker</source>
        <translation>将多个标记后的响应在标记处对齐叠加</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>测量项</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Selected marker</source>
        <translation>选中的标记</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表</translation>
    </message>
    <message>
        <source>Select a marker (click one on the plots, or Page Up / Page Down) to see what its command did to each field.</source>
        <translation>选择一个标记（在曲线上单击，或按 Page Up / Page Down），查看其命令对各字段的影响。</translation>
    </message>
    <message>
        <source>%1: no field is plotted, so nothing is measured.</source>
        <translation>%1：未绘制任何字段，因此不做测量。</translation>
    </message>
    <message>
        <source>%1 at %2 s: measuring; its window of %3 s closes in %4 s.</source>
        <translation>%1（%2 秒）：测量中；%3 秒的窗口将在 %4 秒后结束。</translation>
    </message>
    <message>
        <source>%1 at %2 s: measuring.</source>
        <translation>%1（%2 秒）：测量中。</translation>
    </message>
    <message>
        <source>%1 at %2 s, window %3 s</source>
        <translation>%1（%2 秒），窗口 %3 秒</translation>
    </message>
    <message>
        <source>window</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>cut by the next marker after %1 s</source>
        <translation>%1 秒后被下一个标记截断</translation>
    </message>
    <message>
        <source>not measurable: %1</source>
        <translation>无法测量：%1</translation>
    </message>
    <message>
        <source>time (s)</source>
        <translation>时间（秒）</translation>
    </message>
    <message>
        <source>payload</source>
        <translation>报文</translation>
    </message>
    <message>
        <source>Table (newest %1 of %2; the CSV has all)</source>
        <translation>表（最新 %1 行，共 %2 行；CSV 含全部）</translation>
    </message>
    <message>
        <source>Cannot write the Responses table: %1</source>
        <translation>无法写入响应表：%1</translation>
    </message>
    <message>
        <source>Cannot write the Responses table to %1: %2</source>
        <translation>无法将响应表写入 %1：%2</translation>
    </message>
    <message>
        <source>Export the Responses table</source>
        <translation>导出响应表</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Responses</source>
        <translation>响应</translation>
    </message>
    <message>
        <source>shape</source>
        <translation>形态</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>频谱</translation>
    </message>
    <message>
        <source>Select a marker to see its spectra.</source>
        <translation>选择一个标记以查看其频谱。</translation>
    </message>
    <message>
        <source>No field is plotted.</source>
        <translation>没有绘制任何字段。</translation>
    </message>
    <message>
        <source>Measuring: the spectra show once the window closes.</source>
        <translation>测量中：窗口结束后显示频谱。</translation>
    </message>
    <message>
        <source>before</source>
        <translation>之前</translation>
    </message>
    <message>
        <source>after</source>
        <translation>之后</translation>
    </message>
</context>
<context>
    <name>station::dashboard::SpectrumView</name>
    <message>
        <source>Logarithmic frequency</source>
        <translation>对数频率轴</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>频率 (Hz)</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>幅值</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation>%1 Hz</translation>
    </message>
    <message>
        <source>No spectrum for %1</source>
        <translation>无频谱：%1</translation>
    </message>
</context>
<context>
    <name>station::sweep::StepTrainWindow</name>
    <message>
        <source>Step train</source>
        <translation>阶跃序列</translation>
    </message>
    <message>
        <source>balance angle (A1, around field 21)</source>
        <translation>平衡角（A1，围绕字段 21）</translation>
    </message>
    <message>
        <source>speed setpoint (A2)</source>
        <translation>速度设定（A2）</translation>
    </message>
    <message>
        <source>turn setpoint (A3)</source>
        <translation>转向设定（A3）</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Hold (s)</source>
        <translation>保持（秒）</translation>
    </message>
    <message>
        <source>Steps</source>
        <translation>阶跃次数</translation>
    </message>
    <message>
        <source>Pitch limit (degrees)</source>
        <translation>俯仰角限值 (度)</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop train</source>
        <translation>停止序列</translation>
    </message>
    <message>
        <source>Not started: %1</source>
        <translation>未开始：%1</translation>
    </message>
    <message>
        <source>the window is not open</source>
        <translation>窗口未打开</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Step (from 0; the balance angle from field 21)</source>
        <translation>阶跃（从 0 起；平衡角从字段 21 的值起）</translation>
    </message>
</context>
<context>
    <name>station::sweep::SweepWindow</name>
    <message>
        <source>Keep for comparison</source>
        <translation>保留以作比较</translation>
    </message>
    <message>
        <source>kept sweep</source>
        <translation>保留的扫频</translation>
    </message>
    <message>
        <source>Kept for comparison with the next sweep</source>
        <translation>已保留，与下一次扫频比较</translation>
    </message>
    <message>
        <source>the same angle-loop gains</source>
        <translation>角度环增益相同</translation>
    </message>
    <message>
        <source>angle loop (A1 around field 21)</source>
        <translation>角度环（A1，围绕字段 21 的值）</translation>
    </message>
    <message>
        <source>speed loop (A2)</source>
        <translation>速度环（A2）</translation>
    </message>
    <message>
        <source>steering loop (A3)</source>
        <translation>转向环（A3）</translation>
    </message>
    <message>
        <source>Loop</source>
        <translation>控制环</translation>
    </message>
    <message>
        <source>f_min (Hz)</source>
        <translation>f_min (Hz)</translation>
    </message>
    <message>
        <source>f_max (Hz)</source>
        <translation>f_max (Hz)</translation>
    </message>
    <message>
        <source>Duration (s)</source>
        <translation>时长 (秒)</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>幅值</translation>
    </message>
    <message>
        <source>Sends per second</source>
        <translation>每秒发送次数</translation>
    </message>
    <message>
        <source>Pitch limit (degrees)</source>
        <translation>俯仰角限值 (度)</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop sweep</source>
        <translation>停止扫频</translation>
    </message>
    <message>
        <source>Not started: %1</source>
        <translation>未开始：%1</translation>
    </message>
    <message>
        <source>the window is not open</source>
        <translation>窗口未打开</translation>
    </message>
    <message>
        <source>Running; the telemetry interval (field 92, %1 ms) gives fewer than four reports a period of f_max: %2 ms or less reads the whole band</source>
        <translation>运行中；反馈间隔（字段 92，%1 毫秒）在 f_max 的一个周期内少于四次上报：%2 毫秒或更短才能读出整个频带</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>this sweep</source>
        <translation>本次扫频</translation>
    </message>
    <message>
        <source>%1: %2 segments of %3 samples, every %4 s</source>
        <translation>%1：%2 段，每段 %3 个样本，间隔 %4 秒</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>-3 dB bandwidth</source>
        <translation>-3 dB 带宽</translation>
    </message>
    <message>
        <source>Cannot write %1</source>
        <translation>无法写入 %1</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>coherence</source>
        <translation>相干度</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>导出 CSV…</translation>
    </message>
    <message>
        <source>Export PNG</source>
        <translation>导出 PNG</translation>
    </message>
    <message>
        <source>Export PNG…</source>
        <translation>导出 PNG…</translation>
    </message>
    <message>
        <source>frequency (Hz)</source>
        <translation>频率 (Hz)</translation>
    </message>
    <message>
        <source>Frequency response</source>
        <translation>频率响应</translation>
    </message>
    <message>
        <source>gain crossover</source>
        <translation>增益穿越频率</translation>
    </message>
    <message>
        <source>gain margin</source>
        <translation>增益裕度</translation>
    </message>
    <message>
        <source>magnitude (dB)</source>
        <translation>幅值 (dB)</translation>
    </message>
    <message>
        <source>No sweep yet</source>
        <translation>尚无扫频</translation>
    </message>
    <message>
        <source>phase (degrees)</source>
        <translation>相位 (度)</translation>
    </message>
    <message>
        <source>phase crossover</source>
        <translation>相位穿越频率</translation>
    </message>
    <message>
        <source>phase margin</source>
        <translation>相位裕度</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Written: %1</source>
        <translation>已写入：%1</translation>
    </message>
    <message>
        <source>Set field 92 to %1 ms for the sweep, and back to %2 after</source>
        <translation>扫频期间将字段 92 设为 %1 毫秒，结束后改回 %2</translation>
    </message>
    <message>
        <source>Running; field 92 set to %1 ms for the sweep, back to %2 after</source>
        <translation>运行中；扫频期间字段 92 设为 %1 毫秒，结束后改回 %2</translation>
    </message>
    <message>
        <source>Field 92, %1 ms: fewer than four reports a period of f_max; %2 ms or less reads the whole band.</source>
        <translation>字段 92 为 %1 毫秒：f_max 的一个周期内少于四次上报；%2 毫秒或更短才能读出整个频带。</translation>
    </message>
</context>
</TS>
