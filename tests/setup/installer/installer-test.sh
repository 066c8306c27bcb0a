#!/usr/bin/env bash
# installer-test.sh <step> <i686 test tree> <shipping tree> <native tree>
# installer-test.sh --steps
# A real installer as the caller of the shipping setrix.dll: makensis makes the upgrade
# installer of orvel-setup.nsi around the shipping build's setrix.dll; it runs silently
# under 32-bit Wine on a machine laid out here (an installed Orvel 5.12 with its Btrieve
# files, the record manager in the system folder, an Oracle client that knows a stand-in
# Oracle server), while installer-user.exe answers its two dialogs. Then every answer it
# recorded is compared with the table below, and the files, Btrieve records, Oracle rows
# and registry keys it left are checked.
#
# A second, small installer shows what NSIS's DLL search means for the record manager: an
# NSIS installer limits the search of its process to the system folder, so a record manager
# that lies elsewhere, even on PATH, is found only through the Btrieve configuration's
# DLLName.
#
# Every program here starts under the emulator where 32-bit programs run only through it, at
# several times the cost, so the work goes in steps, each a test of its own, in this order
# (steps, below; --steps lists them for tests/setup/installer/CMakeLists.txt):
#   prefix          the Wine prefix, made on the first run and kept (drive Z: a network drive,
#                   so that the drive walk stays on C:), with the settings of the test runs;
#   machine         the machine before the upgrade, its Oracle server started;
#   orvel-setup     the upgrade installer run, its dialogs answered, its answers checked;
#   left            the files, Btrieve records, Oracle rows and registry keys it left;
#   record-manager  the record manager outside the system folder;
#   stop            the Oracle server stopped.
# The prefix's Wine server runs only while a step does; the Oracle server from the machine
# step to the last. A machine that runs no 32-bit program skips every step (exit code 77).
set -uo pipefail
# A step is a test once it is here; one that is not is refused.
steps=(prefix machine orvel-setup left record-manager stop)
if [ "${1:-}" = --steps ]; then
  printf '%s\n' "${steps[@]}"
  exit 0
fi
step=$1
case " ${steps[*]} " in
  *" $step "*) ;;
  *) echo "installer: no step $step"; exit 2 ;;
esac
tree=$(cd "$2" && pwd) shipping=$(cd "$3" && pwd) native=$(cd "$4" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
prefix=$tree/installer-prefix
export WINEPREFIX=$prefix
source "$root/scripts/wine-env"
unset TNS_ADMIN ORACLE_HOME WINEPATH
work=$tree/tests/setup/installer/run
oracle=$work/oracle

if [ "$step" = stop ]; then
  bash "$root/tests/standins/oracle/StopServer.sh" "$oracle"
  exit 0
fi
if ! wine_runs_32bit; then
  echo "installer: skipped: this machine runs no 32-bit program (its kernel refuses them)"
  exit 77
fi
command -v makensis >/dev/null || { echo "installer: makensis is missing (scripts/setup installs nsis)"; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "installer: the installer's dialogs need a display (DISPLAY); scripts/test starts one"; exit 1; }

started=$SECONDS
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
drive_c=$prefix/drive_c
system32=$drive_c/windows/syswow64  # the system folder of 32-bit programs
computer=$(hostname | cut -d. -f1 | cut -c1-15 | tr a-z A-Z)
# Text as the Windows side writes it: code page 1251, lines ended by CR LF.
cp1251() { iconv -f UTF-8 -t CP1251; }
crlf() { sed 's/$/\r/'; }
# A file's CRC-32 (the gzip trailer's) as eight upper-case hexadecimal digits.
# od reads the whole trailer (CRC, then length): no reader in a pipeline ends before its writer.
crc32() { local words; words=($(gzip -c <"$1" | tail -c8 | od -An -tx4)); echo "${words[0]^^}"; }

# The prefix's Wine server, one for each step: it ends with the step, and the next step's
# starts once it is gone.
start_wine() {
  mkdir -p "$prefix"
  setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 &
  wine_wait_for_server || exit 1
}
stop_wine() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1 || true
}
trap stop_wine EXIT

# --- the installers -------------------------------------------------------------------
make_installer() { # script, output (its answers file beside it), extra makensis arguments
  local script=$1 out=$2; shift 2
  answers=${out%.exe}.answers
  (cd "$here" && makensis -V2 -DOUTFILE="$out" -DSETRIX_DLL="$shipping/setrix.dll" \
     -DANSWERS="$(winpath "$answers")" "$@" "$script") >"$work/makensis.log" 2>&1 ||
    { echo "installer: makensis failed on $script"; cat "$work/makensis.log"; exit 1; }
}
# Runs an installer silently; its exit code (named by wine-run when abnormal) and whatever
# Wine said show on failure. An installer still running after a bound that no run comes near
# (a dialog nobody closes) is ended, so that the step names the hang before its test's time
# is up: the run is one series of calls that no step can split, some ten seconds on a quiet
# machine, so the bound is most of the step's five minutes (installer-user waits as long).
installer_bound=240
run_installer() { # installer
  timeout $installer_bound "$root/scripts/wine-run" "$1" /S >"$work/installer.out" 2>&1 </dev/null
  local rc=$?
  if [ $rc -eq 124 ]; then
    fail "the installer $(basename "$1") did not end within $installer_bound s (a dialog left open?)"
  elif [ $rc -ne 0 ]; then
    fail "the installer $(basename "$1") ended with exit code $rc"
  fi
  [ $rc -eq 0 ] || cat "$work/installer.out"
}

# --- their answers --------------------------------------------------------------------
# Answers are compared as UTF-8 text, carriage return shown as ␍ and line feed as ␊: each
# label expected once, with exactly this answer (or a number above a bound).
declare -A expected=() lowest=()
order=()
expect() { expected[$1]=$2; order+=("$1"); }
expect_above() { lowest[$1]=$2; order+=("$1"); }
check_answers() { # checks the answers file against what was expected since the last check
  declare -A got=()
  local record label answer
  while IFS= read -r -d $'\x1e' record; do
    label=${record%%$'\x1f'*}
    answer=${record#*$'\x1f'}
    answer=${answer//$'\r'/␍}
    got[$label]=${answer//$'\n'/␊}
  done < <(iconv -f CP1251 -t UTF-8 "$answers" 2>/dev/null)
  for label in "${order[@]}"; do
    if [ -z "${got[$label]+set}" ]; then
      fail "$label: no answer"
    elif [ -n "${lowest[$label]+set}" ]; then
      [[ ${got[$label]} =~ ^-?[0-9]+$ ]] && [ "${got[$label]}" -gt "${lowest[$label]}" ] ||
        fail "$label: expected a number above ${lowest[$label]}, got [${got[$label]}]"
    elif [ "${got[$label]}" != "${expected[$label]}" ]; then
      fail "$label: expected [${expected[$label]}], got [${got[$label]}]"
    fi
    unset "got[$label]"
  done
  for label in "${!got[@]}"; do fail "$label: an answer the test does not expect: [${got[$label]}]"; done
  expected=() lowest=() order=()
}

# --- what it left ---------------------------------------------------------------------
check_file() { # what, file, expected text (UTF-8, LF lines; compared as CP1251 with CR LF)
  if [ ! -f "$2" ]; then fail "$1: no file $2"; return; fi
  cmp -s "$2" <(printf '%s' "$3" | crlf | cp1251) ||
    fail "$1: $2 holds [$(iconv -f CP1251 -t UTF-8 "$2" | tr -d '\r')], expected [$3]"
}
# Both sides in the C locale's order: the run's Russian one orders names by their letters
# alone ("orvelcfg.exe" before "orvel.dll").
check_listing() { # folder, expected entries (one per line)
  local listing expected
  listing=$(cd "$1" && ls -A | LC_ALL=C sort)
  expected=$(LC_ALL=C sort <<<"$2")
  [ "$listing" = "$expected" ] || fail "the folder $1 holds [$(echo $listing)], expected [$(echo $expected)]"
}
# The Btrieve records, read back through the record manager.
check_records() { # table, data file, expected lines
  local got
  got=$(wine_run "$tree/installer-records.exe" "$(winpath "$tree/product.tables")" "$1" "C:\\Orvel\\Data\\$2" 2>&1 |
        iconv -f CP1251 -t UTF-8 | tr -d '\r')
  [ "$got" = "$3" ] || fail "records of $2: [$got], expected [$3]"
}
# The rows in Oracle, read through the shipping library by the host program.
sql_result() { wine_run "$tree/setrix-host.exe" --dll "$(winpath "$shipping/setrix.dll")" GetSQLResult SCOTT TIGER SETRIX_TEST "$1" 2>&1 | iconv -f CP1251 -t UTF-8; }
check_rows() { # what, query, expected
  local got
  got=$(sql_result "$2")
  [ "$got" = "$3" ] || fail "$1: [$got], expected [$3]"
}
registry() { # key under Software in the 32-bit view: its subkeys and values, or <missing>
  local out
  out=$(wine_run reg query "HKLM\\Software\\Wow6432Node\\$1" /s 2>/dev/null) || { echo '<missing>'; return; }
  tr -d '\r' <<<"$out" | sed '/^$/d; s/^HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\//'
}
check_registry() { # key, expected
  local got
  got=$(registry "$1")
  [ "$got" = "$2" ] || fail "the registry key $1: [$got], expected [$2]"
}

# --- the steps ------------------------------------------------------------------------
step_prefix() {
  start_wine
  if [ ! -f "$prefix/installer-prefix-ready" ]; then
    echo "installer: making the Wine prefix $prefix"
    wine_run wineboot -i </dev/null >/dev/null 2>&1
    # Z: (the whole Linux tree) a network drive: the drive walk of GetDexalVersionList looks
    # at fixed drives only, so it walks C: alone.
    wine_run reg add 'HKLM\Software\Wine\Drives' /v z: /d network /f >/dev/null 2>&1
    stop_wine
    start_wine
    touch "$prefix/installer-prefix-ready"
  fi
  wine_settings
}

step_machine() {
  start_wine
  wine_hold_desktop || exit 1
  rm -rf "$drive_c/Orvel" "$drive_c/OrvelTest" "$drive_c/Gate" "$drive_c/Oracle" "$drive_c/Btrieve" "$drive_c/Host"
  # The record manager as the Btrieve engine installs it: in the system folder, and nowhere
  # else on the machine's drive.
  cp "$tree/wbtrv32.dll" "$system32/wbtrv32.dll"
  # Orvel 5.12 in C:\Orvel: its INI file (the Oracle log-in in the ODER line, continued),
  # control file, a module with a version resource, its Btrieve files, a scratch folder of the
  # old version, its own tnsnames.ora with an included file.
  mkdir -p "$drive_c/Orvel/Programm" "$drive_c/Orvel/Data" "$drive_c/Orvel/Temp/cache" "$drive_c/Orvel/Net"
  printf '%s\n' '[DB]' 'ODER=1,2,3,4,5,6,scott,tiger,9,10,+' '  11,12,13,14,15,16,17,18,setrix_test,20' \
    '[MAGIC_PRINTERS]' 'ODER=no,longer,read' | crlf >"$drive_c/Orvel/orvel.ini"
  printf 'Orvel 5.12 control\r\n' >"$drive_c/Orvel/Programm/dexal.ctl"
  cp "$tree/version-both.dll" "$drive_c/Orvel/Programm/orvel.dll"
  wine_run "$tree/btrfixture.exe" "$(winpath "$tree/product.tables")" 'C:\Orvel\Data' --no-dictionary >/dev/null ||
    { echo "installer: the fixture tool could not write the product's files"; exit 1; }
  printf 'old\r\n' >"$drive_c/Orvel/Temp/cache/page.tmp"
  printf '%s\n' 'ORVEL_PROD.WORLD = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = orvel-db)(PORT = 1521))' \
    '    (CONNECT_DATA = (SID = ORVEL)))' 'IFILE =' 'C:\Orvel\Net\branches.ora' | crlf >"$drive_c/Orvel/Net/tnsnames.ora"
  printf '%s\n' '# branch offices' 'ORVEL_BRANCH = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = branch)(PORT = 1521)))' |
    crlf >"$drive_c/Orvel/Net/branches.ora"
  # A second instance whose control file no version list knows, and the GATE component.
  mkdir -p "$drive_c/OrvelTest/Programm" "$drive_c/Gate/Programm"
  printf '[DB]\r\n' >"$drive_c/OrvelTest/orvel.ini"
  printf 'Orvel test build control\r\n' >"$drive_c/OrvelTest/Programm/dexal.ctl"
  printf '[GATE]\r\n' >"$drive_c/Gate/gate.ini"
  printf 'GATE 5.11 control\r\n' >"$drive_c/Gate/Programm/gate.ctl"
  # The version list the installer carries: CRC texts of the control files, then the version.
  {
    printf '%s - 5.10.0.0\r\n' 1A2B3C4D
    printf '%s - 5.11.0.0\r\n' "$(crc32 "$drive_c/Gate/Programm/gate.ctl")"
    printf '%s - 5.12.0.0\r\n' "$(crc32 "$drive_c/Orvel/Programm/dexal.ctl")"
  } >"$work/versions.lst"
  # What the schema script may fail with without harm.
  printf '%s\r\n' 'ORA-00955: name is already used by an existing object' \
    'ORA-01430: column being added already exists in table' >"$work/sqlplus-ignore.lst"

  # The Oracle client: an Oracle 8i home whose tnsnames.ora knows the stand-in server.
  if ! bash "$root/tests/standins/oracle/StartServer.sh" "$native/oracle-standin-server" "$work/oracle" >"$work/oracle.log" 2>&1; then
    echo "installer: the stand-in Oracle server did not start"; cat "$work/oracle.log"; exit 1
  fi
  home=$drive_c/Oracle/Ora81
  mkdir -p "$home/bin" "$home/network/admin"
  cp "$tree/oci.dll" "$home/bin/oci.dll"
  crlf <"$work/oracle/tnsnames.ora" >"$home/network/admin/tnsnames.ora"
  printf 'NAMES.DEFAULT_DOMAIN = world\r\nSQLNET.AUTHENTICATION_SERVICES = (NTS)\r\n' >"$home/network/admin/sqlnet.ora"

  # The registry as the earlier installations left it, in the view of 32-bit programs
  # (Wow6432Node, written here by the 64-bit regedit). No Btrieve configuration yet.
  software='HKEY_LOCAL_MACHINE\Software\Wow6432Node'
  {
    printf '%s\n' 'REGEDIT4' '' \
      "[-$software\\Quarn]" "[-$software\\Orvel]" "[-$software\\ORACLE]" "[-$software\\Quillon]" \
      "[-$software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvel 5.12.0.0_1]" '' \
      "[$software\\Quarn\\Orvel\\5.12.0.0_1]" '"InstallDir"="C:\\Orvel\\"' '' \
      "[$software\\Quarn\\Orvel\\5.12.0.0_2]" '"InstallDir"="C:\\OrvelTest"' '' \
      "[$software\\Orvel]" '"InstallDir"="C:\\Orvel"' '"Version"="5.11.0.0"' '' \
      "[$software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvel 5.12.0.0_1]" \
      '"DisplayName"="Orvel 5.12.0.0"' '"UninstallString"="C:\\Orvel\\uninstall.exe"' '' \
      "[$software\\ORACLE]" '"ORACLE_HOME"="C:\\Oracle\\Ora81"' '"ORACLE_HOME_NAME"="OraHome81"' '' \
      "[$software\\ORACLE\\ALL_HOMES]" '"HOME_COUNTER"="1"' '"DEFAULT_HOME"="OraHome81"' '"LAST_HOME"="0"' '' \
      "[$software\\ORACLE\\HOME0]" '"ORACLE_HOME"="C:\\Oracle\\Ora81"' '"ORACLE_HOME_NAME"="OraHome81"' ''
  } | crlf >"$work/machine.reg"
  wine_run regedit /S "$(winpath "$work/machine.reg")" </dev/null >/dev/null 2>&1
  record_managers=$(cd "$drive_c" && find . -iname wbtrv32.dll)
  [ "$record_managers" = ./windows/syswow64/wbtrv32.dll ] ||
    { echo "installer: the record manager must lie in the system folder alone: $(echo $record_managers)"; exit 1; }
}

step_orvel_setup() {
  start_wine
  wine_hold_desktop || exit 1
  make_installer orvel-setup.nsi "$work/orvel-setup.exe" -DEXIT_CHILD="$tree/setrix-exit-child.exe" \
    -DWAIT_CHILD="$tree/setrix-wait-child.exe" -DVERSION_LIST="$work/versions.lst" \
    -DIGNORE_LIST="$work/sqlplus-ignore.lst"

  "${WINE_COMMAND[@]}" "$tree/installer-user.exe" browser "Orvel data folder" Data chooser >"$work/user.out" 2>&1 </dev/null &
  user=$!  # the Wine process itself (setarch runs it in its own place)
  run_installer "$work/orvel-setup.exe"
  if kill -0 $user 2>/dev/null; then
    kill $user 2>/dev/null
    fail "installer-user was still waiting for a dialog when the installer ended"
  fi
  wait $user 2>/dev/null
  user_rc=$?
  [ "$user_rc" -eq 0 ] || fail "installer-user ended with exit code $user_rc"
  [ "$(tr -d '\r' <"$work/user.out")" = "$(printf 'browser: Orvel data folder: Data\nchooser: C:\\Orvel')" ] ||
    fail "the dialogs the user saw: $(cat "$work/user.out")"

  md5=$(md5sum <"$drive_c/Orvel/Programm/dexal.ctl" | cut -c1-32 | tr a-f A-F)
  installations='Orvel <5.12.0.0_1>  -  C:\Orvel␍␊Orvel <Неизв.>  -  C:\OrvelTest'
  client_aliases='SETRIX_ALT␍␊SETRIX_NOLISTENER␍␊SETRIX_QUICK␍␊SETRIX_SEVEN␍␊SETRIX_TEST␍␊'
  expect Load 'loaded'
  expect EmptyProc ''
  expect RegGetHKLMKeyList:before '5.12.0.0_1␍␊5.12.0.0_2␍␊'
  expect GetDexalVersionList "$installations"
  expect ProcessDexalList "$installations"
  expect 'GetEntry:first installation' 'Orvel <5.12.0.0_1>  -  C:\Orvel'
  expect ProcessGateList 'GATE <5.11.0.0>  -  C:\Gate'
  expect GetOrvelVersion '5.12.0.0_1'
  expect 'GetOrvelVersion:not listed' 'Неизв.'
  expect GetModuleVersion '5.12.0.0 en'
  expect 'GetModuleVersion:russian block' 'Версия'
  expect CalcFileMD5 "$md5"
  expect ProcessExists:before 0
  expect SelectDirectory 'C:\Orvel'
  expect SelectDirectoryTree 'C:\Orvel\Data'
  expect GetComputerName "$computer"
  expect WriteLine ''
  expect RegCreateHKLMKey 0
  expect RegCreateHKLMValue:InstallDir 0
  expect RegCreateHKLMValue:SetupIncomplete 0
  expect AddToList:instances '5.12.0.0_1␍␊5.12.0.0_2␍␊5.13.0.0_1␍␊'
  expect ExecuteProgramWait 2
  expect DeleteFolder 0
  expect GetIniDBUser SCOTT
  expect GetIniDBPassword TIGER
  expect GetIniDBServer SETRIX_TEST
  expect GetOracleAliasList:client "$client_aliases"
  expect GetTNSNamesPath:client 'C:\Oracle\Ora81\Network\Admin\tnsnames.ora'
  expect GetOracleAliasList:product 'ORVEL_BRANCH␍␊ORVEL_PROD␍␊'
  expect GetTNSNamesPath:product 'C:\Orvel\Net\tnsnames.ora'
  expect JoinLists:aliases "␍␊ORVEL_BRANCH␍␊ORVEL_PROD␍␊$client_aliases"
  expect CheckOraConn 1
  expect 'CheckOraConn:wrong password' 2
  expect 'CheckOraConn:unknown alias' 3
  expect CheckOraConn:sysdba 1
  expect CheckOraConnStr ''
  expect 'CheckOraConnStr:wrong password' 'ORA-01017: invalid username/password; logon denied'
  expect 'GetOrvelDBVersion:no schema' '?4'
  expect 'CheckDBTableExists:no schema' 0
  expect ExecSQL:create 1
  expect ExecSQL:insert 1
  expect 'ExecSQL:create again' -2
  expect GetOrvelDBVersion '5.13.0.0'
  expect CheckDBTableExists 1
  expect 'GetSQLResult:configuration rows' 1
  expect CheckLog '2 1'
  expect 'ReadBTI:report file' 'C:\ORVEL\REPORTS\REPORT.TXT'
  expect 'WriteBTI:report file' 1
  expect 'ReadBTI:report file written' 'C:\Orvel\Reports\daily.txt'
  expect UpdateFixedPrice 1
  expect SetLSK 1
  expect GetOrvelBtrieveConfig 1
  expect MoveOrvelConfig 1
  expect SetOrvelOracleParams 1
  expect GetOrvelOracleConfig 1
  expect MoveJourSh2Oracle 1
  expect MoveJourSh2Oracle:again 2
  expect 'GetSQLResult:journal rows' 2
  expect_above ExecuteProgram 31
  expect ProcessExists:started 1
  expect KillProcess 1
  expect RegDeleteOrvelVer:5.12 ok
  expect RegDeleteOrvelVer:5.11 ok
  expect RegDeleteHKLMKey 0
  expect RegDeleteHKLMValue 0
  expect RegGetHKLMKeyList:after '5.12.0.0_2␍␊5.13.0.0_1␍␊'
  expect Unload 1
  # Every export of the library is among the answers expected (and so was called). grep reads
  # the labels from a string, not from a pipe: under pipefail, a writer still writing when grep
  # ends at its first match dies of SIGPIPE and fails the check (bash's printf writes each label
  # on its own).
  labels=$(printf '%s\n' "${order[@]}")
  for name in $(sed -n 's/^ *\([A-Za-z0-9_]*\) *@[0-9].*/\1/p' "$root/setup/setrix.def"); do
    grep -q "^$name\(:\|$\)" <<<"$labels" || fail "the installer never calls $name"
  done

  check_answers
}

step_left() {
  start_wine
  wine_hold_desktop || exit 1
  # The folders and files.
  check_listing "$drive_c/Orvel" "$(printf '%s\n' Config Data Logs Net Programm orvel.ini)"
  check_listing "$drive_c/Orvel/Data" "$(printf '%s\n' ECFIL003.DAT ECFIL016.DAT ECFIL055.DAT ECFIL075.DAT \
    ECFIL084.DAT ECFIL119.DAT ECFIL154.DAT JOUR.SH TRFIL008.DAT TRFIL023.DAT orvel_data.ini)"
  check_listing "$drive_c/Orvel/Logs" "$(printf '%s\n' schema.log setup.log)"
  check_listing "$drive_c/Orvel/Programm" "$(printf '%s\n' dexal.ctl orvel.dll orvelcfg.exe orvelsrv.exe)"
  check_file "the settings from the Btrieve files" "$drive_c/Orvel/Data/orvel_data.ini" "[ORVEL_DATA]
ORVELNUM=12
ORVELTYPE=1
DEFSERV=3
EXCHANGE_DIRECTORY=C:\\ORVEL\\EXCHANGE
CASHE_DIRECTORY=C:\\Orvel\\CACHE\\
ARCHIVE_DIRECTORY=C:\\Orvel\\Archive
DUMP_DIRECTORY=C:\\Orvel\\Backup
REPORT_DIRECTORY=C:\\Orvel\\Reports\\
"
  check_file "the settings from Oracle" "$drive_c/Orvel/Config/orvel_data.ini" "[ORVEL_DATA]
ORVELNUM=
ORVELTYPE=1
DEFSERV=
EXCHANGE_DIRECTORY=C:\\ORVEL\\EXCHANGE
CASHE_DIRECTORY=C:\\Orvel\\CACHE\\
ARCHIVE_DIRECTORY=C:\\Orvel\\Archive
DUMP_DIRECTORY=C:\\Orvel\\Backup
REPORT_DIRECTORY=C:\\Orvel\\Reports\\
"
  check_file "the installation's log" "$drive_c/Orvel/Logs/setup.log" "Orvel 5.13.0.0 setup on $computer
Installed into C:\\Orvel
Settings and journal moved to SETRIX_TEST
Orvel 5.13.0.0 installed
"
  separator=$(printf '=%.0s' $(seq 121))
  check_file "the schema log as checked" "$drive_c/Orvel/Logs/schema.log" "Table created.
ORA-00955: name is already used by an existing object
$separator
Warning: Package created with compilation errors.
$separator
$separator
SP2-0310: unable to open file \"orvel_views.sql\"
$separator
Commit complete.
"

  # The Btrieve records.
  check_records TRFIL008 TRFIL008.DAT '12||C:\Orvel\Reports\daily.txt|0|3'
  check_records ECFIL016 ECFIL016.DAT "$(printf '%s\n' '1|Схема 1||false' '2|Схема 2||true' '3|Схема 3||false' \
    '7|Схема 7||false' '8|Схема 8||true' '9|ЛСК     (лимитная схема комбинированная)||true')"
  check_records ECFIL075 ECFIL075.DAT "1|0|0|0|0|0||||0|||0|0|0|0|false|false|false|false|false|true|false|false|false|false|false|true|false|false"
  check_records ECFIL154 ECFIL154.DAT '77|0|7|0|false|false|||'

  # The rows in Oracle.
  check_rows "the configuration row" "SELECT ORVEL_NUM || '|' || ORVEL_TYPE || '|' || DEF_SERV || '|' || EXCHANGE_DIRECTORY || '|' || CASHE_DIRECTORY || '|' || ARCHIVE_DIRECTORY || '|' || DUMP_DIRECTORY || '|' || REPORT_DIRECTORY || '|' || EXCHANGE_WAY || '|' || EXCHANGE_PERIOD || '|' || PROCESS_AFTER_GET || '|' || CONTROL_AFTER_START || '|' || USE_MAIL_SENDER || '|' || DB_VERSION FROM ORVEL_CONFIGURATION" \
    '12|1|3|C:\ORVEL\EXCHANGE|C:\Orvel\CACHE\|C:\Orvel\Archive|C:\Orvel\Backup|C:\Orvel\Reports\|2|15|1|1|0|5.13.0.0'
  journal_row="SELECT TO_CHAR(DATE_TIME, 'YYYY-MM-DD HH24:MI:SS') || '|' || CARD_NUMBER || '|' || STROKA || '|' || PERSONNEL_ID FROM ORVEL_JOURNAL WHERE CLIENT_NUMBER ="
  check_rows "the first journal row" "$journal_row 501" '2001-01-01 00:00:00|1001|Первая строка|7'
  check_rows "the second journal row" "$journal_row 502" '2001-01-02 12:00:00|1002|Вторая строка|8'

  # The registry, as 32-bit programs see it.
  check_registry 'Quarn' "$(printf '%s\n' 'Quarn\Orvel' 'Quarn\Orvel\5.12.0.0_2' \
    '    InstallDir    REG_SZ    C:\OrvelTest' 'Quarn\Orvel\5.13.0.0_1' '    InstallDir    REG_SZ    C:\Orvel')"
  check_registry 'Orvel' '<missing>'
  check_registry 'Microsoft\Windows\CurrentVersion\Uninstall\Orvel 5.12.0.0_1' '<missing>'
  check_registry 'Quillon' "$(printf '%s\n' 'Quillon\Btrieve' 'Quillon\Btrieve\ALIASES' 'Quillon\Btrieve\ALIASES\BTI_edit' \
    '    Description    REG_SZ    Btrieve eidtor database alias' '    PhysicalName    REG_SZ    C:\Orvel\Data' \
    'Quillon\Btrieve\Configuration' 'Quillon\Btrieve\Configuration\Intl' \
    '    IgnoreAnsiOEM    REG_DWORD    0x1' '    IgnoreOEMAnsi    REG_DWORD    0x1')"
}

# Moved to C:\Btrieve, which is on PATH: the installer's process does not find it there; the
# Btrieve configuration's DLLName does. An ordinary host finds it on PATH.
step_record_manager() {
  start_wine
  wine_hold_desktop || exit 1
  mkdir -p "$drive_c/Btrieve" "$drive_c/Host"
  mv "$system32/wbtrv32.dll" "$drive_c/Btrieve/wbtrv32.dll"
  make_installer record-manager.nsi "$work/record-manager.exe"
  WINEPATH='C:\Btrieve' run_installer "$work/record-manager.exe"
  expect Load loaded
  expect 'ReadBTI:by the search' ''
  expect RegCreateHKLMValue:DLLName 0
  expect 'ReadBTI:by DLLName' 12
  expect RegDeleteHKLMValue:DLLName 0
  expect Unload 1
  check_answers
  cp "$tree/setrix-host.exe" "$drive_c/Host/setrix-host.exe"
  got=$(WINEPATH='C:\Btrieve' wine_run "$drive_c/Host/setrix-host.exe" --dll "$(winpath "$shipping/setrix.dll")" \
          ReadBTI 'C:\Orvel\Data\TRFIL008.DAT' 0 2>&1)
  [ "$got" = 12 ] || fail "a host program outside the record manager's folder read [$got] through PATH, expected [12]"
}

if [ "$step" = machine ]; then
  # The machine's run folder anew, with an Oracle server a run cut short left stopped.
  bash "$root/tests/standins/oracle/StopServer.sh" "$oracle" >/dev/null 2>&1
  rm -rf "$work"
fi
mkdir -p "$work"
cd "$work"  # no folder with a record manager is the current one of the programs started
# A step listed with no function would pass, having done nothing.
declare -F "step_${step//-/_}" >/dev/null || { echo "installer: the step $step has no step_${step//-/_}"; exit 2; }
"step_${step//-/_}"
echo "installer $step: $((SECONDS - started)) s"
if [ $failures -eq 0 ]; then echo "installer $step: all checks passed"; fi
exit $((failures > 0))
