@echo off
rem Runs every test program of this bundle on this Windows machine: one line per program, and
rem exit code 1 when any of them failed. Each program's whole output (with the reason of every
rem test it skipped) goes to the results folder beside this file.
setlocal
set "BUNDLE=%~dp0"
set "TALVORO_TEST_BUILD=%BUNDLE%build"
set "TALVORO_TEST_SOURCE=%BUNDLE%source"
set "ORT_DYLIB_PATH=%BUNDLE%runtime\onnxruntime.dll"
set "RESULTS=%BUNDLE%results"
rem Started by a double-click, Explorer runs cmd /c with this file, and its window would close
rem with the result: wait for a key then.
set "PAUSE_AT_END="
echo %cmdcmdline% | find "%~nx0" >nul
if not errorlevel 1 set "PAUSE_AT_END=1"
if not exist "%RESULTS%" mkdir "%RESULTS%"
set failed=0
call :run engine engine_tests
call :run app app_tests
call :run app live_tests
if %failed% == 0 (
  echo all test programs passed
  set code=0
) else (
  echo FAILED: %failed% of 3 test programs
  set code=1
)
if defined PAUSE_AT_END pause
exit /b %code%

:run
"%TALVORO_TEST_BUILD%\%1\%2.exe" > "%RESULTS%\%2.txt" 2>&1
if errorlevel 1 (
  echo FAIL %2: see results\%2.txt
  set /a failed+=1
) else (
  echo ok   %2
)
exit /b 0
