; The upgrade installer of Orvel 5.13.0.0 as the installer test makes it: an NSIS installer
; that calls every export of setrix.dll through the System plugin, with what a real
; installation passes, on the machine the test lays out (installer-test.sh): Orvel 5.12 in
; C:\Orvel with its Btrieve files, a second instance in C:\OrvelTest, the GATE component in
; C:\Gate, the record manager in the system folder, an Oracle 8i client in C:\Oracle\Ora81
; that knows the stand-in Oracle server.
;
; How it carries and calls the library, and records the answers: setrix-calls.nsh.
;
; makensis -DSETRIX_DLL=<setrix.dll> -DEXIT_CHILD=<setrix-exit-child.exe>
;          -DWAIT_CHILD=<setrix-wait-child.exe> -DVERSION_LIST=<version list>
;          -DIGNORE_LIST=<errors the schema script may fail with>
;          -DANSWERS=<answers file, Windows path> -DOUTFILE=<installer> orvel-setup.nsi

!include setrix-calls.nsh
Name "Orvel 5.13.0.0"
OutFile "${OUTFILE}"

!define PRODUCT "C:\Orvel"
!define DATA "C:\Orvel\Data\"
!define LOGS "C:\Orvel\Logs"
!define DATA_FOLDER_TITLE "Orvel data folder"

; The product's Oracle log-in, read from its INI file.
Var User
Var Password
Var Server
; Answers that later calls take as arguments.
Var ClientAliases
Var ProductAliases
Var Instances

; A line of the installation's log, through the library.
!macro Log TEXT
  StrCpy $1 "${TEXT}"
  System::Call '${SETRIX}::WriteLine(t "${LOGS}\setup.log", t r1)'
!macroend

Section "Orvel"
  !insertmacro LoadSetrix
  File /oname=$PLUGINSDIR\versions.lst "${VERSION_LIST}"
  File /oname=$PLUGINSDIR\sqlplus-ignore.lst "${IGNORE_LIST}"

  !insertmacro Tell "EmptyProc" `EmptyProc()`

  ; What is installed, and which version.
  !insertmacro Ask "RegGetHKLMKeyList:before" `RegGetHKLMKeyList(t "SOFTWARE\Quarn\Orvel") t`
  StrCpy $Instances $0
  !insertmacro Ask "GetDexalVersionList" `GetDexalVersionList(t "$PLUGINSDIR\versions.lst") t`
  StrCpy $1 "${PRODUCT}\Programm\dexal.ctl$\r$\nC:\OrvelTest\Programm\dexal.ctl"
  !insertmacro Ask "ProcessDexalList" `ProcessDexalList(t r1, t "$PLUGINSDIR\versions.lst") t`
  StrCpy $1 $0
  !insertmacro Ask "GetEntry:first installation" `GetEntry(t r1, i 1) t`
  !insertmacro Ask "ProcessGateList" `ProcessGateList(t "C:\Gate\Programm\gate.ctl", t "$PLUGINSDIR\versions.lst") t`
  !insertmacro Ask "GetOrvelVersion" `GetOrvelVersion(t "${PRODUCT}\Programm\dexal.ctl", t "$PLUGINSDIR\versions.lst") t`
  !insertmacro Ask "GetOrvelVersion:not listed" `GetOrvelVersion(t "C:\OrvelTest\Programm\dexal.ctl", t "$PLUGINSDIR\versions.lst") t`
  !insertmacro Ask "GetModuleVersion" `GetModuleVersion(t "${PRODUCT}\Programm\orvel.dll", t "FileVersion") t`
  !insertmacro Ask "GetModuleVersion:russian block" `GetModuleVersion(t "${PRODUCT}\Programm\orvel.dll", t "Comments") t`
  !insertmacro Ask "CalcFileMD5" `CalcFileMD5(t "${PRODUCT}\Programm\dexal.ctl") t`
  !insertmacro Ask "ProcessExists:before" `ProcessExists(t "orvelsrv.exe") i`

  ; The user confirms the data folder of the installation to upgrade, then the folder to
  ; install into. In this order: Wine's folder browser does not select its start folder when
  ; a folder on the way to it was changed earlier by the same process, as the chooser's
  ; write probe changes the folder it accepts.
  !insertmacro Ask "SelectDirectoryTree" `SelectDirectoryTree(t "${PRODUCT}\Data", t "${DATA_FOLDER_TITLE}", p $HWNDPARENT, i 1) t`
  !insertmacro Ask "SelectDirectory" `SelectDirectory(t "${PRODUCT}") t`
  CreateDirectory "${LOGS}"
  !insertmacro Ask "GetComputerName" `GetComputerName() t`
  !insertmacro Log "Orvel 5.13.0.0 setup on $0"
  !insertmacro Record "WriteLine" ""

  ; The new instance's key, marked incomplete until the end.
  !insertmacro Ask "RegCreateHKLMKey" `RegCreateHKLMKey(t "SOFTWARE\Quarn\Orvel\5.13.0.0_1") i`
  !insertmacro Ask "RegCreateHKLMValue:InstallDir" `RegCreateHKLMValue(t "SOFTWARE\Quarn\Orvel\5.13.0.0_1", t "InstallDir", t "${PRODUCT}") i`
  !insertmacro Ask "RegCreateHKLMValue:SetupIncomplete" `RegCreateHKLMValue(t "SOFTWARE\Quarn\Orvel\5.13.0.0_1", t "SetupIncomplete", t "1") i`
  StrCpy $1 $Instances
  !insertmacro Ask "AddToList:instances" `AddToList(t r1, t "5.13.0.0_1") t`

  ; The product's files, and its configuration tool run once.
  SetOutPath "${PRODUCT}\Programm"
  File /oname=orvelsrv.exe "${WAIT_CHILD}"
  File /oname=orvelcfg.exe "${EXIT_CHILD}"
  StrCpy $1 `"${PRODUCT}\Programm\orvelcfg.exe" exit 2`
  !insertmacro Ask "ExecuteProgramWait" `ExecuteProgramWait(t r1) i`
  !insertmacro Ask "DeleteFolder" `DeleteFolder(t "${PRODUCT}\Temp") i`
  !insertmacro Log "Installed into ${PRODUCT}"

  ; The Oracle client and the product's database.
  !insertmacro Ask "GetIniDBUser" `GetIniDBUser(t "${PRODUCT}\orvel.ini") t`
  StrCpy $User $0
  !insertmacro Ask "GetIniDBPassword" `GetIniDBPassword(t "${PRODUCT}\orvel.ini") t`
  StrCpy $Password $0
  !insertmacro Ask "GetIniDBServer" `GetIniDBServer(t "${PRODUCT}\orvel.ini") t`
  StrCpy $Server $0
  !insertmacro Ask "GetOracleAliasList:client" `GetOracleAliasList(t "") t`
  StrCpy $ClientAliases $0
  !insertmacro Ask "GetTNSNamesPath:client" `GetTNSNamesPath() t`
  ; The product's own tnsnames.ora: its path replaces the one the library keeps, which
  ; GetTNSNamesPath then answers (only as long as the library stays loaded).
  !insertmacro Ask "GetOracleAliasList:product" `GetOracleAliasList(t "${PRODUCT}\Net\tnsnames.ora") t`
  StrCpy $ProductAliases $0
  !insertmacro Ask "GetTNSNamesPath:product" `GetTNSNamesPath() t`
  StrCpy $1 $ClientAliases
  StrCpy $2 $ProductAliases
  !insertmacro Ask "JoinLists:aliases" `JoinLists(t r1, t r2) t`
  !insertmacro Ask "CheckOraConn" `CheckOraConn(t "$User", t "$Password", t "$Server") i`
  !insertmacro Ask "CheckOraConn:wrong password" `CheckOraConn(t "$User", t "WRONG", t "$Server") i`
  !insertmacro Ask "CheckOraConn:unknown alias" `CheckOraConn(t "$User", t "$Password", t "ORVEL_PROD") i`
  !insertmacro Ask "CheckOraConn:sysdba" `CheckOraConn(t "sys", t "CHANGE_ON_INSTALL", t "$Server") i`
  !insertmacro Ask "CheckOraConnStr" `CheckOraConnStr(t "$User", t "$Password", t "$Server") t`
  !insertmacro Ask "CheckOraConnStr:wrong password" `CheckOraConnStr(t "$User", t "WRONG", t "$Server") t`
  !insertmacro Ask "GetOrvelDBVersion:no schema" `GetOrvelDBVersion(t "$User", t "$Password", t "$Server") t`
  !insertmacro Ask "CheckDBTableExists:no schema" `CheckDBTableExists(t "$User", t "$Password", t "$Server", t "orvel_configuration") t`
  StrCpy $1 "CREATE TABLE ORVEL_CONFIGURATION (ORVEL_NUM NUMBER, ORVEL_TYPE NUMBER, DEF_SERV NUMBER, \
EXCHANGE_DIRECTORY VARCHAR2(200), CASHE_DIRECTORY VARCHAR2(200), ARCHIVE_DIRECTORY VARCHAR2(200), \
DUMP_DIRECTORY VARCHAR2(200), REPORT_DIRECTORY VARCHAR2(200), EXCHANGE_WAY NUMBER, EXCHANGE_PERIOD NUMBER, \
PROCESS_AFTER_GET NUMBER, CONTROL_AFTER_START NUMBER, USE_MAIL_SENDER NUMBER, ORVEL_NUMBER NUMBER, \
DEFAULT_SERVICE NUMBER, DB_VERSION VARCHAR2(20))"
  !insertmacro Ask "ExecSQL:create" `ExecSQL(t "$User", t "$Password", t "$Server", t r1) i`
  StrCpy $2 "INSERT INTO ORVEL_CONFIGURATION (DB_VERSION) VALUES ('5.13.0.0')"
  !insertmacro Ask "ExecSQL:insert" `ExecSQL(t "$User", t "$Password", t "$Server", t r2) i`
  !insertmacro Ask "ExecSQL:create again" `ExecSQL(t "$User", t "$Password", t "$Server", t r1) i`
  !insertmacro Ask "GetOrvelDBVersion" `GetOrvelDBVersion(t "$User", t "$Password", t "$Server") t`
  !insertmacro Ask "CheckDBTableExists" `CheckDBTableExists(t "$User", t "$Password", t "$Server", t "orvel_configuration") t`
  !insertmacro Ask "GetSQLResult:configuration rows" `GetSQLResult(t "$User", t "$Password", t "$Server", t "SELECT COUNT(*) FROM ORVEL_CONFIGURATION") t`

  ; The schema script's spool, as SQL*Plus writes it, checked against the errors the
  ; installation may ignore.
  StrCpy $2 "${LOGS}\schema.log"
  System::Call '${SETRIX}::WriteLine(t r2, t "Table created.")'
  System::Call '${SETRIX}::WriteLine(t r2, t "ORA-00955: name is already used by an existing object")'
  System::Call '${SETRIX}::WriteLine(t r2, t "Warning: Package created with compilation errors.")'
  StrCpy $3 'SP2-0310: unable to open file "orvel_views.sql"'
  System::Call '${SETRIX}::WriteLine(t r2, t r3)'
  System::Call '${SETRIX}::WriteLine(t r2, t "Commit complete.")'
  !insertmacro Ask "CheckLog" `CheckLog(t r2, t "$PLUGINSDIR\sqlplus-ignore.lst") t`

  ; The product's Btrieve files: the report file moved, the two upgrades of the limit schemes.
  !insertmacro Ask "ReadBTI:report file" `ReadBTI(t "${DATA}TRFIL008.DAT", i 2) t`
  !insertmacro Ask "WriteBTI:report file" `WriteBTI(t "${DATA}TRFIL008.DAT", i 2, t "${PRODUCT}\Reports\daily.txt") i`
  !insertmacro Ask "ReadBTI:report file written" `ReadBTI(t "${DATA}TRFIL008.DAT", i 2) t`
  !insertmacro Ask "UpdateFixedPrice" `UpdateFixedPrice(t "${DATA}") i`
  !insertmacro Ask "SetLSK" `SetLSK(t "${DATA}") i`

  ; The settings and the card journal carried from the Btrieve files to Oracle.
  !insertmacro Ask "GetOrvelBtrieveConfig" `GetOrvelBtrieveConfig(t "${DATA}") i`
  !insertmacro Ask "MoveOrvelConfig" `MoveOrvelConfig(t "${DATA}", t "$User", t "$Password", t "$Server") i`
  !insertmacro Ask "SetOrvelOracleParams" `SetOrvelOracleParams(t "$User", t "$Password", t "$Server", t "${DATA}") i`
  CreateDirectory "${PRODUCT}\Config"
  !insertmacro Ask "GetOrvelOracleConfig" `GetOrvelOracleConfig(t "$User", t "$Password", t "$Server", t "${PRODUCT}\Config\") i`
  !insertmacro Ask "MoveJourSh2Oracle" `MoveJourSh2Oracle(t "${DATA}", t "ORVEL_JOURNAL", t "$User", t "$Password", t "$Server") i`
  !insertmacro Ask "MoveJourSh2Oracle:again" `MoveJourSh2Oracle(t "${DATA}", t "orvel_journal", t "$User", t "$Password", t "$Server") i`
  !insertmacro Ask "GetSQLResult:journal rows" `GetSQLResult(t "$User", t "$Password", t "$Server", t "SELECT COUNT(*) FROM ORVEL_JOURNAL") t`
  !insertmacro Log "Settings and journal moved to $Server"

  ; The product's server started, found, and stopped again for the first start by the user.
  StrCpy $1 `"${PRODUCT}\Programm\orvelsrv.exe" 600000`
  !insertmacro Ask "ExecuteProgram" `ExecuteProgram(t r1) i`
  StrCpy $3 0
  ${Do}
    System::Call '${SETRIX}::ProcessExists(t "orvelsrv.exe") i .r0'
    IntOp $3 $3 + 1
    ${If} $0 == 1
    ${OrIf} $3 >= 100
      ${Break}
    ${EndIf}
    Sleep 100
  ${Loop}
  !insertmacro Record "ProcessExists:started" $0
  !insertmacro Ask "KillProcess" `KillProcess(t "orvelsrv.exe") i`

  ; The old instance's registration removed; the new one complete.
  !insertmacro Ask "RegDeleteOrvelVer:5.12" `RegDeleteOrvelVer(t "5.12.0.0", t "${PRODUCT}") t`
  !insertmacro Ask "RegDeleteOrvelVer:5.11" `RegDeleteOrvelVer(t "5.11.0.0", t "${PRODUCT}") t`
  !insertmacro Ask "RegDeleteHKLMKey" `RegDeleteHKLMKey(t "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Orvel 5.12.0.0_1") i`
  !insertmacro Ask "RegDeleteHKLMValue" `RegDeleteHKLMValue(t "SOFTWARE\Quarn\Orvel\5.13.0.0_1", t "SetupIncomplete") i`
  !insertmacro Ask "RegGetHKLMKeyList:after" `RegGetHKLMKeyList(t "SOFTWARE\Quarn\Orvel") t`
  !insertmacro Log "Orvel 5.13.0.0 installed"

  !insertmacro UnloadSetrix
SectionEnd
