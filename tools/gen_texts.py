#!/usr/bin/env python3
"""Generates text/texts.h: every text the program writes of its own, as the
CP932 bytes that files always get and the UTF-8 bytes a UTF-8 console gets.

Run it after editing TEXTS:   python3 tools/gen_texts.py > text/texts.h
With --check it exits 1 when text/texts.h differs from what it would write.
"""
import pathlib
import sys

TEXTS = [
    # Start menu and closing wait.
    ("banner", "\n＊＊＊＊＊　Ｔｏｒｍｉｌ ver1.51　　スタートメニュー　＊＊＊＊＊\n"),
    ("menu", "\n起動するシステムを選択してください\n　①　ＢＰによるネットワーク構築\n　②　ＮＮモデルの出力値計算\n\n"),
    ("prompt", "選択（1or2）→　"),
    ("trainingChosen", "ＢＰ法による学習を開始し，ネットワークを構築します。"),
    ("evaluationChosen", "既構築のネットワークモデルを用いて，出力値を計算します。"),
    ("closing", "\nリターンを押すとシステムを終了します。"),
    ("inputEnded", "入力が終了しました。"),
    # Batch progress.
    ("batchStart", "処理を開始します"),
    ("batchWorking", "\n処理中です・・・"),
    ("trainingProgressMore", " 個のネットワーク構築が完了\n\n処理を続けています・・・"),
    ("trainingProgressLast", " 個のネットワーク構築が完了"),
    ("evaluationProgressMore", " 個のネットワーク処理が完了\n\n処理を続けています・・・"),
    ("evaluationProgressLast", " 個のネットワーク処理が完了"),
    ("allDone", "全ての処理が完了しました。"),
    # Failure messages.
    ("systemError", "システムエラー："),
    ("trainingJobNotOpened", "が開けませんでした。\n"),
    ("evaluationJobNotOpened", " が開けませんでした。\n"),
    ("fileNotOpened", "が開けませんでした。\n"),
    ("settingOpen", "の設定「"),
    ("settingMissing", "」が読み取れませんでした。\n"),
    ("settingNegative", "」が負の値です。\n"),
    ("arraysTooLarge", "の配列を確保できませんでした。\n"),
    ("noValueRead", "から値を一つも読み取れませんでした。\n"),
    ("notWritten", "に書き込めませんでした（"),
    ("reasonClose", "）。\n"),
    ("warning", "警告："),
    ("shortFileNeeded", "の値が不足しています（必要な値 "),
    ("shortFileFound", " 個、読み取れた値 "),
    ("shortFileClose", " 個）。\n"),
    # --plot for an evaluation batch (standard error).
    ("plotInEvaluation", "警告：--plot が描くのは学習の学習曲線です。計算（モード2）では何も描きません。"),
    # A list file of a scripted run that cannot be used (standard error);
    # at the menu the same as a warning, and the batch runs no job.
    ("listFileLabel", "リストファイル"),
    ("listNotOpened", "が開けませんでした（"),
    ("listReasonClose", "）。"),
    ("listNoCount", "にジョブの数がありません。"),
    ("noJobRun", "ジョブは実行されません。"),
    # Why an input could not be opened (standard error, after the message).
    ("whyNotOpenedOpen", "詳細："),
    ("whyNotOpenedMiddle", "を開けなかった理由："),
    # Stopped by a signal, and a console that cannot be written (standard
    # error).
    ("stopOpen", "中断しました："),
    ("stopFilesKept", "の処理を止めました。出力ファイルは前の版のままです。"),
    ("stopLogOpen", "ただし学習状況ファイル「"),
    ("stopLogMiddle", "」には "),
    ("stopLogClose", " ステップまでが書かれています。"),
    ("stopBetweenJobs", "中断しました。"),
    ("consoleNotWritten", "標準出力に書き込めませんでした（"),
    # Arguments the program does not take (standard error, after "tormil: "),
    # and a -C directory it cannot work in.
    ("argumentOpen", "引数「"),
    ("argumentNotOption", "」は受け付けません。指定できるのはオプションだけです（一覧は tormil --help）。\n"),
    ("optionOpen", "オプション「"),
    ("optionUnknown", "」はありません（一覧は tormil --help）。\n"),
    ("optionTakesNoValue", "」は値を取りません。\n"),
    ("optionNeedsValue", "」には値が必要です。\n"),
    ("optionValueOpen", "」の値「"),
    ("optionNotWord", "」は使えません（使える値："),
    ("optionNotCount", "」は使えません（1 以上の整数を指定してください）。\n"),
    ("optionNotShard", "」は使えません（K/N の形で、0 <= K < N の整数を指定してください）。\n"),
    ("optionAnd", "」と「"),
    ("optionsCannotCombine", "」は同時に指定できません。\n"),
    ("optionNeedsMode", "」には --mode 1 か --mode 2 が必要です。\n"),
    ("optionNeedsRecord", "」の後には --summary が書いた記録ファイルを一つ以上指定してください。\n"),
    ("directoryOpen", "ディレクトリ「"),
    ("directoryRefused", "」で作業できません（"),
    # A job whose output would destroy another of its files.
    ("outputSameOpen", "の出力ファイル「"),
    ("outputSameMiddle", "」が「"),
    ("outputSameClose", "」と同じファイルです。\n"),
    # The system's reasons for a file that cannot be opened, read or
    # written, for the errors a user meets; any other is given in the C
    # library's words.
    ("reasonNoEntry", "そのようなファイルやディレクトリはありません"),
    ("reasonAccess", "アクセスが拒否されました"),
    ("reasonIsDirectory", "ディレクトリです"),
    ("reasonNotDirectory", "パスの途中がディレクトリではありません"),
    ("reasonLoop", "シンボリックリンクが多すぎます（循環しています）"),
    ("reasonNameTooLong", "名前が長すぎます"),
    ("reasonNoSpace", "デバイスに空き領域がありません"),
    ("reasonQuota", "ディスク使用量の上限を超えました"),
    ("reasonReadOnly", "読み取り専用のファイルシステムです"),
    ("reasonTooManyFiles", "開いているファイルが多すぎます"),
    ("reasonInputOutput", "入出力エラーです"),
    ("reasonNoReader", "読み手のいないFIFOか、存在しないデバイスです"),
    ("reasonPipeClosed", "読み手が閉じました"),
    ("reasonTooLarge", "ファイルが大きすぎます"),
    ("reasonBusy", "使用中です"),
    ("reasonNotOpen", "開かれていません"),
    ("reasonProgramRunning", "実行中のプログラムのファイルです"),
    ("reasonInvalidName", "名前にNULバイトがあります"),
    ("reasonNotRegular", "通常のファイルではありません"),
    ("reasonBatchFile", "ジョブが読み書きするファイルです"),
    ("reasonUnknown", "原因不明のエラーです"),
    # A setting whose token was not read whole, quoted; a whole number with a
    # leading 0, which reads as octal; values left over in a weights file;
    # data values that cannot be computed with, or that the sigmoid outputs
    # never reach. A quoted token that is cut ends in an ellipsis.
    ("settingValueOpen", "」の値「"),
    ("quotedTokenCut", "…"),
    ("octalSetting", "」は先頭が 0 のため 8 進数として読まれ、値は "),
    ("octalSettingClose", " になりました。\n"),
    ("leftoverNeeded", "の値が余っています（必要な値 "),
    ("leftoverFound", " 個の後に残った値 "),
    ("leftoverClose", " 個）。\n"),
    ("leftoverCloseMore", " 個以上）。\n"),
    ("nonFiniteCount", "に非数または無限大の値が "),
    ("nonFiniteFirst", " 個あります（最初は"),
    ("outsideUnitCount", "の教師出力のうち "),
    ("outsideUnitFirst", " 個が 0 より大きく 1 より小さい範囲の外にあり、出力層の値はそこに届きません（最初は"),
    ("placeSample", "サンプル "),
    ("placeInput", "、入力 "),
    ("placeOutput", "、出力 "),
    ("placeOrdinal", "先頭から "),
    ("placeOrdinalClose", " 番目"),
    ("placeValue", "、値 "),
    ("placeClose", "）。\n"),
    # A data file's token that stops reading, by line and column (or, where
    # the file cannot be read again, by its byte), quoted as a setting's is:
    # before the values the job needs it fails the job, after them it warns.
    # Lines that hold a count of values that does not fit a sample; --strict
    # failing a job for its warnings.
    ("tokenAtLine", "の "),
    ("tokenAtColumn", " 行 "),
    ("tokenAtColumnClose", " 列目「"),
    ("tokenAtByte", "の先頭から "),
    ("tokenAtByteClose", " バイト目「"),
    ("tokenStopsNeeded", "」は数値として読めないため、値の読み取りがそこで止まりました（必要な値 "),
    ("tokenAfterNeeded", "」は数値として読めません（必要な値 "),
    ("tokenAfterNeededClose", " 個の後にあります）。\n"),
    ("columnsPerLine", "の各行には値が "),
    ("columnsInputs", " 個ありますが、このジョブが読むのはサンプルごとに入力 "),
    ("columnsTargets", " 個と教師出力 "),
    ("columnsClose", " 個です。\n"),
    ("strictFailed", "--strict のため、上の警告でジョブを失敗とします。\n"),
    # Construction report.
    ("trainingReportHead", "\n－－－－－構築モデル情報－－－－－\n\n"),
    ("dataCountLabel", "\tデータ総数："),
    ("maxIterationsLabel", "\t上限学習回数："),
    ("cutoffErrorLabel", "\t学習打ち切り最小二乗誤差："),
    ("inputUnitsLabel", "\t入力層ユニット数："),
    ("hiddenUnitsLabel", "\t中間層ユニット数："),
    ("outputUnitsLabel", "\t出力層ユニット数："),
    ("teacherInputFileLabel", "\t入力教師データ格納ファイル："),
    ("teacherOutputFileLabel", "\t出力教師データ格納ファイル："),
    ("weightsOutputFileLabel", "\tネットワーク結合強度出力ファイル："),
    ("statusFileLabel", "\t学習状況（最小二乗誤差）出力ファイル："),
    ("trainingParametersHead", "\n－－－－－構築パラメータ情報－－－－－\n\n"),
    ("temperatureLabel", "\t温度："),
    ("stabilization1Label", "\t安定化係数１："),
    ("stabilization2Label", "\t安定化係数２："),
    ("learningRate1Label", "\t学習率１："),
    ("learningRate2Label", "\t学習率２："),
    # Model report.
    ("evaluationReportHead", "\n－－－－－取得モデル情報－－－－－\n\n"),
    ("inputFileLabel", "\t入力データファイル："),
    ("weightsFileLabel", "\t結合強度格納ファイル："),
    ("resultFileLabel", "\t計算結果出力ファイル："),
    ("evaluationParametersHead", "\n－－－－－計算パラメータ情報－－－－－\n\n"),
    # Names of settings in failure messages (the report labels without tab
    # and colon, plus the two report files, which the reports never name).
    ("maxIterationsName", "上限学習回数"),
    ("cutoffErrorName", "学習打ち切り最小二乗誤差"),
    ("dataCountName", "データ総数"),
    ("inputUnitsName", "入力層ユニット数"),
    ("hiddenUnitsName", "中間層ユニット数"),
    ("outputUnitsName", "出力層ユニット数"),
    ("teacherInputFileName", "入力教師データ格納ファイル"),
    ("teacherOutputFileName", "出力教師データ格納ファイル"),
    ("weightsOutputFileName", "ネットワーク結合強度出力ファイル"),
    ("trainingReportFileName", "構築モデル情報出力ファイル"),
    ("statusFileName", "学習状況（最小二乗誤差）出力ファイル"),
    ("temperatureName", "温度"),
    ("stabilization1Name", "安定化係数１"),
    ("stabilization2Name", "安定化係数２"),
    ("learningRate1Name", "学習率１"),
    ("learningRate2Name", "学習率２"),
    ("inputFileName", "入力データファイル"),
    ("weightsFileName", "結合強度格納ファイル"),
    ("resultFileName", "計算結果出力ファイル"),
    ("evaluationReportFileName", "取得モデル情報出力ファイル"),
    # Progress display and job summaries, on standard error only. Every
    # non-ASCII character of the progress texts is full-width, so that a
    # text's CP932 length is the columns it takes on a terminal, which the
    # progress line counts on to fit its width.
    ("progressLinePrefix", "進捗："),
    ("progressSteps", "学習 "),
    ("progressStepsUnit", " 回"),
    ("progressError", "誤差 "),
    ("progressRateUnit", " 回/秒"),
    ("progressJobLeft", "残り "),
    ("progressBatchLeft", "全体の残り "),
    # The progress line of jobs run at once (--jobs): the jobs done of the
    # batch's, running, failed, not run and to come, the batch's time left,
    # and the running job that will end last, with its own.
    ("batchProgressDone", "完了 "),
    ("batchProgressRunning", "実行中 "),
    ("batchProgressFailed", "失敗 "),
    ("batchProgressNotRun", "未実行 "),
    ("batchProgressToCome", "待ち "),
    ("batchProgressLast", "最後："),
    # --keep-going (standard error): a failed job, a job not run because a
    # file it reads was to come from one that failed (its reason is the
    # record's too), and the count at the end.
    ("keepGoingFailed", "失敗："),
    ("keepGoingFailedClose", "　（--keep-going のため、ほかのジョブを続けます）"),
    ("notRunHead", "未実行："),
    ("notRunSeparator", "　"),
    ("notRunReasonOpen", "ジョブ「"),
    ("notRunReasonMiddle", "」が書くはずだった「"),
    ("notRunReasonClose", "」を読むため、実行しませんでした。"),
    ("keepGoingTotalsOpen", "--keep-going：ジョブ "),
    ("keepGoingTotalsOk", " 個のうち、成功 "),
    ("keepGoingTotalsFailed", " 個、失敗 "),
    ("keepGoingTotalsNotRun", " 個、未実行 "),
    ("keepGoingTotalsClose", " 個。"),
    # --check (standard error): what a run would give, job by job, and the
    # count at the end.
    ("checkHead", "確認："),
    ("checkFails", "は実行すると失敗します。"),
    ("checkWarns", "は警告付きで実行できます。"),
    ("checkWrittenOpen", "の「"),
    ("checkWrittenMiddle", "」は先のジョブ「"),
    ("checkWrittenClose", "」が書くファイルです（今の内容は確認しません）。"),
    ("checkJobFileWrittenOpen", "は先のジョブ「"),
    ("checkJobFileWrittenClose", "」が書くファイルです（設定は確認できません）。"),
    ("checkNotRunClose", "」を読むため、実行されません。"),
    ("checkSkipped", "は前回の実行で完了しています（--resume では飛ばされます）。"),
    ("checkTotalsOpen", "確認の結果：ジョブ "),
    ("checkTotalsRunnable", " 個のうち、実行できるもの "),
    ("checkTotalsWarned", " 個（うち警告のあるもの "),
    ("checkTotalsFailing", " 個）、失敗するもの "),
    ("checkTotalsNotRun", " 個、実行されないもの "),
    ("checkTotalsClose", " 個。何も実行せず、何も書いていません。"),
    ("trainingSummary", "学習終了："),
    ("summarySteps", "　学習 "),
    ("summaryCutoff", " 回（打ち切り誤差に到達）"),
    ("summaryStepLimit", " 回（上限学習回数に到達）"),
    ("summaryErrors", "　誤差 "),
    ("summaryErrorsTo", " → "),
    ("summaryNoError", "　誤差の記録なし"),
    ("summaryTime", "　所要時間 "),
    ("evaluationSummary", "計算終了："),
    ("summarySamples", "　データ "),
    ("summarySamplesComputed", " 個を計算"),
    # The plan of a batch dealt out into shards (--split on standard output,
    # --shard's one line on standard error).
    ("planHead", "分割計画：ジョブ "),
    ("planGroups", " 個、グループ "),
    ("planShards", " 個、分割数 "),
    ("planColumns", "分割\tジョブ数\t見積り\t一覧"),
    ("planBalance", "最大の見積り／平均："),
    ("shardHead", "分割 "),
    ("shardJobs", "：ジョブ "),
    ("shardCost", " 個、見積り "),
    ("shardHardLinkOpen", "--split では分割できません：「"),
    ("shardHardLinkMiddle", "」と「"),
    ("shardHardLinkClose", "」はハードリンクで同じファイルで、書き込むとリンクが切れます。分割せずに実行してください。\n"),
    ("splitTooManyOpen", "--split できません：分割数 "),
    ("splitTooManyMiddle", " がリストのジョブの数 "),
    ("splitTooManyClose", " を超えています。\n"),
    ("planFileOpen", "分割計画「"),
    ("planNotRead", "」を読めません（"),
    ("planNotReadClose", "）。"),
    ("planMalformed", "」は分割計画として読めません。"),
    ("planOtherList", "」はリストファイルの今の内容の計画ではありません。"),
    ("planOtherMode", "」はもう一方のモードの計画です。"),
    ("planOtherShardsOpen", "」は分割数 "),
    ("planOtherShardsClose", " の計画です。"),
    ("planRedoOpen", "--split "),
    ("planRedoClose", " で計画し直してください。\n"),
    ("shardConflictOpen", "の「"),
    ("shardConflictMiddle", "」は分割 "),
    ("shardConflictClose", " のジョブも使うファイルで、この分割では実行できません。--split で計画し直してください。\n"),
    ("shardLockedOpen", "分割 "),
    ("shardLockedMiddle", " は別のプロセスが実行中です（「"),
    ("shardLockedClose", "」がロックされています）。\n"),
    ("recordLockedOpen", "記録ファイル「"),
    ("recordLockedClose", "」は別のプロセスが使用中です。\n"),
    ("recordNotOpenedClose", "」を開けません（"),
    ("recordNotReadClose", "」を読めません（"),
    ("lockUnsupportedOpen", "警告：「"),
    ("lockUnsupportedClose", "」をロックできません（このファイルシステムはロックに対応していません）。同時に二つ実行しないでください。\n"),
    ("recordSkipped", "スキップ："),
    ("recordSkippedClose", "　前回の実行で完了しています（ファイルに変更なし）"),
    # The sweep's page (--report): its refusals, the lines and jobs it
    # leaves out or shows in part, and what it wrote (standard error).
    ("recordFileOpen", "記録ファイル「"),
    ("recordNotOpened", "」が開けませんでした（"),
    ("recordNoHeader", "」は --summary の記録ではありません（1 行目に position、job、mode、outcome の欄がありません）。\n"),
    ("recordLineOpen", "」の "),
    ("recordLineSkipped", " 行目を飛ばしました（"),
    ("recordFieldCount", "欄の数が見出しと違います）。\n"),
    ("recordFieldOpen", "欄「"),
    ("recordFieldValue", "」の値「"),
    ("recordFieldClose", "」が読み取れません）。\n"),
    ("pageJobFileOpen", "ジョブファイル「"),
    ("pageJobFileMissing", "」が見つかりません（"),
    ("pageRecordOnly", "ページにはこのジョブの記録の欄だけを載せます。\n"),
    ("pageLogOpen", "学習状況ファイル「"),
    ("pageLogNotRead", "」を読めませんでした（"),
    ("pageNoCurve", "ページにはこのジョブの学習曲線を載せません。\n"),
    ("pageLogLines", "」の行数 "),
    ("pageLogRecordSteps", " が記録の学習回数 "),
    ("pageLogChanged", " と合いません。記録のあとで書き換えられたようです。\n"),
    ("pageOpen", "ページ「"),
    ("pageSameAsInput", "」が読み込んだファイル「"),
    ("pageWritten", "ページを書きました："),
    ("pageJobs", "（ジョブ "),
    ("pageOk", " 件：正常終了 "),
    ("pageFailed", "　失敗 "),
    ("pageSkipped", "　省略 "),
    ("pageNotRun", "　未実行 "),
    ("pageSuperseded", "　後の行に置き換えられた行 "),
    ("pageWrittenClose", "）\n"),
]


def c_literal(data: bytes) -> str:
    out = []
    for b in data:
        if b == 0x0A:
            out.append("\\n")
        elif b == 0x09:
            out.append("\\t")
        elif b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def render() -> str:
    lines = [
        "// Generated by tools/gen_texts.py; edit the script, not this file.",
        "// clang-format off",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace tormil {",
        "",
        "// One text of the program's own: the CP932 bytes written to files and to a",
        "// CP932 console, and the same text in UTF-8 for a UTF-8 console.",
        "struct Text {",
        "    std::string_view cp932;",
        "    std::string_view utf8;",
        "};",
        "",
        "namespace texts {",
        "",
    ]
    for name, text in TEXTS:
        shown = text.replace("\n", "\\n").replace("\t", "\\t")
        lines.append(f"// {shown}")
        lines.append(f"inline constexpr Text {name}{{")
        lines.append(f"    {c_literal(text.encode('cp932'))},")
        lines.append(f"    {c_literal(text.encode('utf-8'))}}};")
    lines += ["", "}  // namespace texts", "}  // namespace tormil", ""]
    return "\n".join(lines)


def main() -> int:
    target = pathlib.Path(__file__).resolve().parent.parent / "text" / "texts.h"
    text = render()
    if "--check" in sys.argv:
        if target.read_text(encoding="utf-8") != text:
            print(f"{target} is out of date: run tools/gen_texts.py > text/texts.h", file=sys.stderr)
            return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
