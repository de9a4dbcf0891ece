! Prints the golden table of the run-time layer tests: what this Fortran
! compiler's run time writes and reads for each case.
!
! One row per case, fields separated by tabs; in every field a backslash,
! tab and newline are written as \\, \t and \n. Texts are enclosed in [ ].
!   W   format  status  [records joined by \n]  items...
!   R   format  [record]  status  targets...
!   L   [text]  status  targets...          (list-directed read of one record)
!   U   [lines joined by \n]  status  targets...  (list-directed read of a file)
!   LW  status  [record]  items...           (list-directed write)
!   BS  hex bytes  items...  (unformatted sequential file; ( and ) frame records)
!   BT  hex bytes  items...  (unformatted stream file)
! status: 0, -1 (end of data) or + (an error). Items: I:n (32-bit integer),
! K:n (64-bit integer),
! R:x (double), S:x (single), A:[text], L:T|F, T<len>:[text] (blank-padded). Targets give their value after
! the read (integer, ES25.17E3 double, ES16.8E3 single, [text], T|F) after
! presetting every target to -999, -999.0, 'unset' or F.
!
! Real output uses the RC (round half away from zero) mode, the rounding of
! the compiler the program was written for: 0.125 in F9.2 gives 0.13.
module golden
  implicit none
  character(len=1), parameter :: TB = char(9)
  integer, parameter :: U = 20
  integer, parameter :: MAXV = 12
  character(len=200) :: vs(MAXV)
  integer :: vlen(MAXV)
  integer :: nv
  character(len=1) :: vt(MAXV)
contains

  function esc(s) result(r)
    character(len=*), intent(in) :: s
    character(len=:), allocatable :: r
    integer :: i
    r = ''
    do i = 1, len(s)
      if (s(i:i) == achar(92)) then
        r = r // achar(92) // achar(92)
      else if (s(i:i) == char(9)) then
        r = r // achar(92) // 't'
      else if (s(i:i) == char(10)) then
        r = r // achar(92) // 'n'
      else
        r = r // s(i:i)
      end if
    end do
  end function esc

  function st(ios) result(r)
    integer, intent(in) :: ios
    character(len=:), allocatable :: r
    if (ios == 0) then
      r = '0'
    else if (ios < 0) then
      r = '-1'
    else
      r = '+'
    end if
  end function st

  ! Inserts the RC mode after the first parenthesis.
  function rc(f) result(r)
    character(len=*), intent(in) :: f
    character(len=:), allocatable :: r
    integer :: p
    p = index(f, '(')
    if (p == 0) then
      r = f
    else
      r = f(1:p) // 'RC,' // f(p+1:)
    end if
  end function rc

  ! Items as given to set(): type letters and value texts.
  subroutine clear()
    nv = 0
  end subroutine clear

  subroutine add(t, v)
    character(len=1), intent(in) :: t
    character(len=*), intent(in) :: v
    nv = nv + 1
    vt(nv) = t
    vs(nv) = v
    vlen(nv) = len(v)
  end subroutine add

  function item_fields() result(r)
    character(len=:), allocatable :: r
    integer :: k
    r = ''
    do k = 1, nv
      if (vt(k) == 'A') then
        r = r // TB // 'A:[' // esc(vs(k)(1:vlen(k))) // ']'
      else
        r = r // TB // vt(k) // ':' // trim(vs(k))
      end if
    end do
  end function item_fields

  function ival(k) result(i)
    integer, intent(in) :: k
    integer :: i
    read (vs(k), *) i
  end function ival

  function kval(k) result(i)
    integer, intent(in) :: k
    integer(8) :: i
    read (vs(k), *) i
  end function kval

  function rval(k) result(x)
    integer, intent(in) :: k
    real(8) :: x
    read (vs(k), *) x
  end function rval

  function sval(k) result(x)
    integer, intent(in) :: k
    real(4) :: x
    read (vs(k), *) x
  end function sval

  function lval(k) result(x)
    integer, intent(in) :: k
    logical :: x
    x = vs(k)(1:1) == 'T'
  end function lval

  function aval(k) result(x)
    integer, intent(in) :: k
    character(len=:), allocatable :: x
    x = vs(k)(1:vlen(k))
  end function aval

  ! Records of the scratch unit joined by newlines.
  function records() result(r)
    character(len=:), allocatable :: r
    character(len=4000) :: buf
    integer :: n, ios, nrec
    logical :: newrec
    r = ''
    nrec = 0
    newrec = .true.
    rewind (U)
    do
      read (U, '(A)', advance='no', size=n, iostat=ios) buf
      if (is_iostat_end(ios)) exit
      if (newrec) then
        if (nrec > 0) r = r // char(10)
        nrec = nrec + 1
      end if
      r = r // buf(1:n)
      newrec = is_iostat_eor(ios)
    end do
  end function records

  ! A formatted write of the items under format f.
  subroutine w(f)
    character(len=*), intent(in) :: f
    character(len=:), allocatable :: g, sig
    integer :: ios, k
    g = rc(f)
    sig = ''
    do k = 1, nv
      sig = sig // vt(k)
    end do
    open (U, status='scratch', form='formatted')
    ios = 0
    select case (sig)
    case ('')
      write (U, g, iostat=ios)
    case ('I')
      write (U, g, iostat=ios) ival(1)
    case ('K')
      write (U, g, iostat=ios) kval(1)
    case ('R')
      write (U, g, iostat=ios) rval(1)
    case ('S')
      write (U, g, iostat=ios) sval(1)
    case ('A')
      write (U, g, iostat=ios) aval(1)
    case ('L')
      write (U, g, iostat=ios) lval(1)
    case ('II')
      write (U, g, iostat=ios) ival(1), ival(2)
    case ('RR')
      write (U, g, iostat=ios) rval(1), rval(2)
    case ('AA')
      write (U, g, iostat=ios) aval(1), aval(2)
    case ('AI')
      write (U, g, iostat=ios) aval(1), ival(2)
    case ('IA')
      write (U, g, iostat=ios) ival(1), aval(2)
    case ('AR')
      write (U, g, iostat=ios) aval(1), rval(2)
    case ('LL')
      write (U, g, iostat=ios) lval(1), lval(2)
    case ('III')
      write (U, g, iostat=ios) ival(1), ival(2), ival(3)
    case ('AAA')
      write (U, g, iostat=ios) aval(1), aval(2), aval(3)
    case ('RRR')
      write (U, g, iostat=ios) rval(1), rval(2), rval(3)
    case ('AII')
      write (U, g, iostat=ios) aval(1), ival(2), ival(3)
    case ('IIII')
      write (U, g, iostat=ios) (ival(k), k = 1, 4)
    case ('IIRR')
      write (U, g, iostat=ios) ival(1), ival(2), rval(3), rval(4)
    case ('IRIR')
      write (U, g, iostat=ios) ival(1), rval(2), ival(3), rval(4)
    case ('AIII')
      write (U, g, iostat=ios) aval(1), ival(2), ival(3), ival(4)
    case ('AAAI')
      write (U, g, iostat=ios) aval(1), aval(2), aval(3), ival(4)
    case ('AIIIR')
      write (U, g, iostat=ios) aval(1), ival(2), ival(3), ival(4), rval(5)
    case ('AIIIII')
      write (U, g, iostat=ios) aval(1), (ival(k), k = 2, 6)
    case ('IIIIIII')
      write (U, g, iostat=ios) (ival(k), k = 1, 7)
    case ('IIIIIIIIII')
      write (U, g, iostat=ios) (ival(k), k = 1, 10)
    case ('AIAIAI')
      write (U, g, iostat=ios) aval(1), ival(2), aval(3), ival(4), aval(5), ival(6)
    case default
      print '(2A)', 'unsupported item list ', sig
      stop 1
    end select
    write (*, '(A)') 'W' // TB // esc(f) // TB // st(ios) // TB // '[' // esc(records()) // ']' // item_fields()
    close (U)
  end subroutine w

  subroutine w1(f, t, v)
    character(len=*), intent(in) :: f, v
    character(len=1), intent(in) :: t
    call clear()
    call add(t, v)
    call w(f)
  end subroutine w1

  ! A list-directed write of the items.
  subroutine wl()
    character(len=:), allocatable :: sig
    integer :: ios, k
    sig = ''
    do k = 1, nv
      sig = sig // vt(k)
    end do
    open (U, status='scratch', form='formatted')
    ios = 0
    select case (sig)
    case ('')
      write (U, *, iostat=ios)
    case ('I')
      write (U, *, iostat=ios) ival(1)
    case ('K')
      write (U, *, iostat=ios) kval(1)
    case ('R')
      write (U, *, iostat=ios) rval(1)
    case ('S')
      write (U, *, iostat=ios) sval(1)
    case ('A')
      write (U, *, iostat=ios) aval(1)
    case ('L')
      write (U, *, iostat=ios) lval(1)
    case ('II')
      write (U, *, iostat=ios) ival(1), ival(2)
    case ('RR')
      write (U, *, iostat=ios) rval(1), rval(2)
    case ('SS')
      write (U, *, iostat=ios) sval(1), sval(2)
    case ('AA')
      write (U, *, iostat=ios) aval(1), aval(2)
    case ('AI')
      write (U, *, iostat=ios) aval(1), ival(2)
    case ('IA')
      write (U, *, iostat=ios) ival(1), aval(2)
    case ('AR')
      write (U, *, iostat=ios) aval(1), rval(2)
    case ('RA')
      write (U, *, iostat=ios) rval(1), aval(2)
    case ('LL')
      write (U, *, iostat=ios) lval(1), lval(2)
    case ('LA')
      write (U, *, iostat=ios) lval(1), aval(2)
    case ('AL')
      write (U, *, iostat=ios) aval(1), lval(2)
    case ('IR')
      write (U, *, iostat=ios) ival(1), rval(2)
    case ('RI')
      write (U, *, iostat=ios) rval(1), ival(2)
    case ('IS')
      write (U, *, iostat=ios) ival(1), sval(2)
    case ('AAA')
      write (U, *, iostat=ios) aval(1), aval(2), aval(3)
    case ('AIA')
      write (U, *, iostat=ios) aval(1), ival(2), aval(3)
    case ('IRAL')
      write (U, *, iostat=ios) ival(1), rval(2), aval(3), lval(4)
    case default
      print '(2A)', 'unsupported item list ', sig
      stop 1
    end select
    write (*, '(A)') 'LW' // TB // st(ios) // TB // '[' // esc(records()) // ']' // item_fields()
    close (U)
  end subroutine wl

  subroutine wl1(t, v)
    character(len=*), intent(in) :: v
    character(len=1), intent(in) :: t
    call clear()
    call add(t, v)
    call wl()
  end subroutine wl1

  ! ---------------------------------------------------------- pseudo-random rows
  subroutine next_random(s)
    integer(8), intent(inout) :: s
    s = mod(48271_8 * s, 2147483647_8)
  end subroutine next_random

  ! Real edit descriptors of random widths and digits over values of every
  ! magnitude, exact binary ties among them.
  subroutine random_rows(n)
    integer, intent(in) :: n
    character(len=2), parameter :: kinds(6) = ['F ', 'E ', 'ES', 'EN', 'G ', 'D ']
    integer(8) :: s
    integer :: i, w, d, k, form
    real(8) :: x
    character(len=40) :: vt, f
    s = 20261213_8
    do i = 1, n
      call next_random(s)
      k = 1 + int(mod(s, 6_8))
      call next_random(s)
      d = int(mod(s, 8_8))
      call next_random(s)
      w = d + 2 + int(mod(s, 12_8))
      call next_random(s)
      form = int(mod(s, 4_8))
      call next_random(s)
      if (form == 0) then
        x = real(mod(s, 100000_8), 8)
        call next_random(s)
        x = x * 10.0d0**(int(mod(s, 17_8)) - 8)
      else if (form == 1) then
        x = real(mod(s, 4000_8), 8)
        call next_random(s)
        x = x / 2.0d0**(int(mod(s, 9_8)))
      else if (form == 2) then
        x = real(s, 8) / 2147483647.0d0 * 10.0d0**(int(mod(s, 7_8)) - 2)
      else
        x = real(s, 8) * 10.0d0**(int(mod(s, 61_8)) - 30)
      end if
      call next_random(s)
      if (mod(s, 2_8) == 0) x = -x
      write (vt, '(ES25.17E3)') x
      write (f, '(A,A,I0,A,I0,A)') '(', trim(kinds(k)), w, '.', d, ')'
      call next_random(s)
      if (mod(s, 8_8) == 0 .and. k /= 3 .and. k /= 4) then
        write (f, '(A,I0,A,A,I0,A,I0,A)') '(', int(mod(s, 3_8)) - 1, 'P', trim(kinds(k)), w, '.', d, ')'
      end if
      call w1(trim(f), 'R', trim(adjustl(vt)))
    end do
  end subroutine random_rows

  ! ---------------------------------------------------------- binary files
  ! The bytes of a file as hexadecimal digits; the file is deleted.
  function hex_of_file(name) result(r)
    character(len=*), intent(in) :: name
    character(len=:), allocatable :: r
    character(len=:), allocatable :: buf
    character(len=2) :: h
    integer :: n, k
    open (U, file=name, access='stream', form='unformatted', status='old')
    inquire (U, size=n)
    allocate (character(len=n) :: buf)
    if (n > 0) read (U) buf
    close (U, status='delete')
    r = ''
    do k = 1, n
      write (h, '(Z2.2)') ichar(buf(k:k))
      r = r // h
    end do
  end function hex_of_file

  ! Items: I:n 32-bit integer, R:x double, S:x single, T<len>:[text]; ( and )
  ! open and close an unformatted sequential record.
  subroutine binary_rows()
    character(len=*), parameter :: f = 'rt_golden_bin.tmp'
    open (U, file=f, form='unformatted', access='sequential', status='replace')
    write (U) 7, 1.5d0, 'BUS 1   ', -1, 0.1
    write (U)
    write (U) 123456789
    write (U) -0.0d0, 'x'
    close (U)
    write (*, '(A)') 'BS' // TB // hex_of_file(f) // TB // '(' // TB // 'I:7' // TB // 'R:1.5' // TB // &
      'T8:[BUS 1]' // TB // 'I:-1' // TB // 'S:0.1' // TB // ')' // TB // '(' // TB // ')' // TB // &
      '(' // TB // 'I:123456789' // TB // ')' // TB // '(' // TB // 'R:-0.0' // TB // 'T1:[x]' // TB // ')'
    open (U, file=f, form='unformatted', access='stream', status='replace')
    write (U) -2, -0.1d0, 'ab  ', 3.5, 1d300
    close (U)
    write (*, '(A)') 'BT' // TB // hex_of_file(f) // TB // 'I:-2' // TB // 'R:-0.1' // TB // 'T4:[ab]' // TB // &
      'S:3.5' // TB // 'R:1e300'
  end subroutine binary_rows

  ! ---------------------------------------------------------- reads
  ! Targets by signature letter: I integer, R double, S single, A text of 8,
  ! B text of 3, L logical; each preset before the read.
  subroutine preset(iv, rv, sv, a8, a3, lv)
    integer, intent(out) :: iv(8)
    real(8), intent(out) :: rv(8)
    real(4), intent(out) :: sv(8)
    character(len=8), intent(out) :: a8(8)
    character(len=3), intent(out) :: a3(8)
    logical, intent(out) :: lv(8)
    iv = -999
    rv = -999.0d0
    sv = -999.0
    a8 = 'unset'
    a3 = 'uns'
    lv = .false.
  end subroutine preset

  function target_fields(sig, iv, rv, sv, a8, a3, lv) result(r)
    character(len=*), intent(in) :: sig
    integer, intent(in) :: iv(8)
    real(8), intent(in) :: rv(8)
    real(4), intent(in) :: sv(8)
    character(len=8), intent(in) :: a8(8)
    character(len=3), intent(in) :: a3(8)
    logical, intent(in) :: lv(8)
    character(len=:), allocatable :: r
    character(len=40) :: b
    integer :: k
    r = ''
    do k = 1, len(sig)
      select case (sig(k:k))
      case ('I')
        write (b, '(I0)') iv(k)
      case ('R')
        write (b, '(ES25.17E3)') rv(k)
      case ('S')
        write (b, '(ES16.8E3)') sv(k)
      case ('A')
        b = '[' // esc(a8(k)) // ']'
      case ('B')
        b = '[' // esc(a3(k)) // ']'
      case ('L')
        b = merge('T', 'F', lv(k))
      end select
      r = r // TB // sig(k:k) // ':' // trim(adjustl(b))
    end do
  end function target_fields

  ! mode 1: list-directed read of the text; 2: list-directed read of the
  ! unit U; 3: formatted read of the text under format f.
  subroutine rd(mode, f, text, sig, ios)
    integer, intent(in) :: mode
    character(len=*), intent(in) :: f, text, sig
    integer, intent(out) :: ios
    integer :: iv(8)
    real(8) :: rv(8)
    real(4) :: sv(8)
    character(len=8) :: a8(8)
    character(len=3) :: a3(8)
    logical :: lv(8)
    character(len=len(text)) :: t
    integer :: k
    t = text
    call preset(iv, rv, sv, a8, a3, lv)
    ios = 0
    select case (sig)
    case ('I')
      if (mode == 1) read (t, *, iostat=ios) iv(1)
      if (mode == 2) read (U, *, iostat=ios) iv(1)
      if (mode == 3) read (t, f, iostat=ios) iv(1)
    case ('II')
      if (mode == 1) read (t, *, iostat=ios) iv(1), iv(2)
      if (mode == 2) read (U, *, iostat=ios) iv(1), iv(2)
      if (mode == 3) read (t, f, iostat=ios) iv(1), iv(2)
    case ('III')
      if (mode == 1) read (t, *, iostat=ios) iv(1), iv(2), iv(3)
      if (mode == 2) read (U, *, iostat=ios) iv(1), iv(2), iv(3)
      if (mode == 3) read (t, f, iostat=ios) iv(1), iv(2), iv(3)
    case ('IIII')
      if (mode == 1) read (t, *, iostat=ios) (iv(k), k = 1, 4)
      if (mode == 2) read (U, *, iostat=ios) (iv(k), k = 1, 4)
      if (mode == 3) read (t, f, iostat=ios) (iv(k), k = 1, 4)
    case ('R')
      if (mode == 1) read (t, *, iostat=ios) rv(1)
      if (mode == 2) read (U, *, iostat=ios) rv(1)
      if (mode == 3) read (t, f, iostat=ios) rv(1)
    case ('RR')
      if (mode == 1) read (t, *, iostat=ios) rv(1), rv(2)
      if (mode == 2) read (U, *, iostat=ios) rv(1), rv(2)
      if (mode == 3) read (t, f, iostat=ios) rv(1), rv(2)
    case ('RRR')
      if (mode == 1) read (t, *, iostat=ios) rv(1), rv(2), rv(3)
      if (mode == 2) read (U, *, iostat=ios) rv(1), rv(2), rv(3)
      if (mode == 3) read (t, f, iostat=ios) rv(1), rv(2), rv(3)
    case ('S')
      if (mode == 1) read (t, *, iostat=ios) sv(1)
      if (mode == 2) read (U, *, iostat=ios) sv(1)
      if (mode == 3) read (t, f, iostat=ios) sv(1)
    case ('A')
      if (mode == 1) read (t, *, iostat=ios) a8(1)
      if (mode == 2) read (U, *, iostat=ios) a8(1)
      if (mode == 3) read (t, f, iostat=ios) a8(1)
    case ('B')
      if (mode == 1) read (t, *, iostat=ios) a3(1)
      if (mode == 2) read (U, *, iostat=ios) a3(1)
      if (mode == 3) read (t, f, iostat=ios) a3(1)
    case ('AA')
      if (mode == 1) read (t, *, iostat=ios) a8(1), a8(2)
      if (mode == 2) read (U, *, iostat=ios) a8(1), a8(2)
      if (mode == 3) read (t, f, iostat=ios) a8(1), a8(2)
    case ('AAA')
      if (mode == 1) read (t, *, iostat=ios) a8(1), a8(2), a8(3)
      if (mode == 2) read (U, *, iostat=ios) a8(1), a8(2), a8(3)
      if (mode == 3) read (t, f, iostat=ios) a8(1), a8(2), a8(3)
    case ('L')
      if (mode == 1) read (t, *, iostat=ios) lv(1)
      if (mode == 2) read (U, *, iostat=ios) lv(1)
      if (mode == 3) read (t, f, iostat=ios) lv(1)
    case ('LLLL')
      if (mode == 1) read (t, *, iostat=ios) (lv(k), k = 1, 4)
      if (mode == 2) read (U, *, iostat=ios) (lv(k), k = 1, 4)
      if (mode == 3) read (t, f, iostat=ios) (lv(k), k = 1, 4)
    case ('IR')
      if (mode == 1) read (t, *, iostat=ios) iv(1), rv(2)
      if (mode == 2) read (U, *, iostat=ios) iv(1), rv(2)
      if (mode == 3) read (t, f, iostat=ios) iv(1), rv(2)
    case ('RI')
      if (mode == 1) read (t, *, iostat=ios) rv(1), iv(2)
      if (mode == 2) read (U, *, iostat=ios) rv(1), iv(2)
      if (mode == 3) read (t, f, iostat=ios) rv(1), iv(2)
    case ('AI')
      if (mode == 1) read (t, *, iostat=ios) a8(1), iv(2)
      if (mode == 2) read (U, *, iostat=ios) a8(1), iv(2)
      if (mode == 3) read (t, f, iostat=ios) a8(1), iv(2)
    case ('IAR')
      if (mode == 1) read (t, *, iostat=ios) iv(1), a8(2), rv(3)
      if (mode == 2) read (U, *, iostat=ios) iv(1), a8(2), rv(3)
      if (mode == 3) read (t, f, iostat=ios) iv(1), a8(2), rv(3)
    case ('AIR')
      if (mode == 1) read (t, *, iostat=ios) a8(1), iv(2), rv(3)
      if (mode == 2) read (U, *, iostat=ios) a8(1), iv(2), rv(3)
      if (mode == 3) read (t, f, iostat=ios) a8(1), iv(2), rv(3)
    case ('IRAL')
      if (mode == 1) read (t, *, iostat=ios) iv(1), rv(2), a8(3), lv(4)
      if (mode == 2) read (U, *, iostat=ios) iv(1), rv(2), a8(3), lv(4)
      if (mode == 3) read (t, f, iostat=ios) iv(1), rv(2), a8(3), lv(4)
    case ('IRS')
      if (mode == 1) read (t, *, iostat=ios) iv(1), rv(2), sv(3)
      if (mode == 2) read (U, *, iostat=ios) iv(1), rv(2), sv(3)
      if (mode == 3) read (t, f, iostat=ios) iv(1), rv(2), sv(3)
    case default
      print '(2A)', 'unsupported target list ', sig
      stop 1
    end select
    if (mode == 1) then
      write (*, '(A)') 'L' // TB // '[' // esc(text) // ']' // TB // st(ios) // &
        target_fields(sig, iv, rv, sv, a8, a3, lv)
    else if (mode == 2) then
      write (*, '(A)') 'U' // TB // '[' // esc(f) // ']' // TB // st(ios) // &
        target_fields(sig, iv, rv, sv, a8, a3, lv)
    else
      write (*, '(A)') 'R' // TB // esc(f) // TB // '[' // esc(text) // ']' // TB // st(ios) // &
        target_fields(sig, iv, rv, sv, a8, a3, lv)
    end if
  end subroutine rd

  subroutine lr(text, sig)
    character(len=*), intent(in) :: text, sig
    integer :: ios
    call rd(1, '', text, sig, ios)
  end subroutine lr

  subroutine fr(f, text, sig)
    character(len=*), intent(in) :: f, text, sig
    integer :: ios
    call rd(3, f, text, sig, ios)
  end subroutine fr

  ! The lines (separated by newlines) go to a file read list-directed.
  subroutine ur(lines, sig)
    character(len=*), intent(in) :: lines, sig
    integer :: ios, p, q
    open (U, status='scratch', form='formatted')
    p = 1
    do
      q = index(lines(p:), char(10))
      if (q == 0) then
        write (U, '(A)') lines(p:)
        exit
      end if
      write (U, '(A)') lines(p:p+q-2)
      p = p + q
    end do
    rewind (U)
    call rd(2, lines, '', sig, ios)
    close (U)
  end subroutine ur

end module golden

program rt_golden_gen
  use golden
  implicit none

  ! ------------------------------------------------------------ integers
  call w1('(I5)', 'I', '42')
  call w1('(I5)', 'I', '-42')
  call w1('(I3)', 'I', '1234')
  call w1('(I3)', 'I', '-99')
  call w1('(I3)', 'I', '-100')
  call w1('(I5.3)', 'I', '7')
  call w1('(I5.3)', 'I', '-7')
  call w1('(I5.0)', 'I', '0')
  call w1('(I5.0)', 'I', '3')
  call w1('(I1)', 'I', '0')
  call w1('(I0)', 'I', '-42')
  call w1('(I0)', 'I', '0')
  call w1('(I2.2)', 'I', '-3')
  call w1('(SP,I4)', 'I', '5')
  call w1('(SP,I2)', 'I', '10')
  call w1('(I12)', 'I', '2147483647')
  call w1('(I11)', 'I', '-2147483648')
  call w1('(I2)', 'I', '-2147483648')

  ! ------------------------------------------------------------ F editing
  call w1('(F9.2)', 'R', '0.125')
  call w1('(F9.2)', 'R', '0.375')
  call w1('(F9.2)', 'R', '-0.125')
  call w1('(F3.0)', 'R', '2.5')
  call w1('(F3.0)', 'R', '3.5')
  call w1('(F3.0)', 'R', '0.5')
  call w1('(F4.1)', 'R', '0.15')
  call w1('(F4.1)', 'R', '0.25')
  call w1('(F4.1)', 'R', '0.35')
  call w1('(F4.1)', 'R', '0.45')
  call w1('(F5.2)', 'R', '1.005')
  call w1('(F9.2)', 'R', '9.995')
  call w1('(F4.1)', 'R', '9.995')
  call w1('(F6.3)', 'R', '0.0005')
  call w1('(F10.4)', 'R', '1234.56789')
  call w1('(F11.4)', 'R', '-98765.43215')
  call w1('(F15.0)', 'R', '1e14')
  call w1('(F9.2)', 'R', '1e22')
  call w1('(F5.2)', 'R', '99.995')
  call w1('(F5.2)', 'R', '-9.995')
  call w1('(F6.2)', 'R', '1e-300')
  call w1('(F30.25)', 'R', '0.1')
  call w1('(F9.2)', 'R', '-0.0')
  call w1('(F4.1)', 'R', '-0.0')
  call w1('(F3.0)', 'R', '-0.0')
  call w1('(F5.0)', 'R', '-0.001')
  call w1('(F5.2)', 'R', '-0.001')
  call w1('(F4.1)', 'R', '-0.04')
  call w1('(F3.1)', 'R', '0.04')
  call w1('(F2.1)', 'R', '0.04')
  call w1('(F4.2)', 'R', '-0.04')
  call w1('(F3.2)', 'R', '-0.04')
  call w1('(F1.0)', 'R', '0.0')
  call w1('(F2.0)', 'R', '0.0')
  call w1('(F1.0)', 'R', '1.0')
  call w1('(F2.1)', 'R', '0.0')
  call w1('(F3.1)', 'R', '1.0')
  call w1('(F0.3)', 'R', '0.5')
  call w1('(F0.1)', 'R', '-0.04')
  call w1('(F0.0)', 'R', '0.0')
  call w1('(F0.2)', 'R', '123.456')
  call w1('(F0.0)', 'R', '2.5')
  call w1('(F8.3)', 'S', '0.1')
  call w1('(F25.20)', 'S', '0.15')
  call w1('(F12.2)', 'S', '16777217')
  call w1('(F8.2)', 'R', 'Inf')
  call w1('(F4.1)', 'R', 'Inf')
  call w1('(F3.0)', 'R', '-Inf')
  call w1('(F10.3)', 'R', '-Inf')
  call w1('(F2.0)', 'R', 'Inf')
  call w1('(F10.3)', 'R', 'NaN')
  call w1('(1PF8.3)', 'R', '1.5')
  call w1('(-1PF8.3)', 'R', '1.5')
  call w1('(SP,F6.2)', 'R', '1.5')
  call w1('(SP,F4.2)', 'R', '1.5')

  ! ------------------------------------------------------------ E, D, ES, EN
  call w1('(E12.4)', 'R', '0.125')
  call w1('(E10.2)', 'R', '0.125')
  call w1('(E10.2)', 'R', '-0.125')
  call w1('(E12.4)', 'R', '-0.0')
  call w1('(E8.2)', 'R', '0.0')
  call w1('(E7.2)', 'R', '1.0')
  call w1('(E6.2)', 'R', '1.0')
  call w1('(E8.2)', 'R', '-1.0')
  call w1('(E12.4)', 'R', '9.99995')
  call w1('(E12.4)', 'R', '1234.5')
  call w1('(E12.4E3)', 'R', '1e100')
  call w1('(E9.2)', 'R', '1e100')
  call w1('(E10.3)', 'R', '1e-100')
  call w1('(E10.3)', 'R', '1e300')
  call w1('(E11.3)', 'R', '1e-310')
  call w1('(E10.3E1)', 'R', '1e10')
  call w1('(E10.3E1)', 'R', '1e5')
  call w1('(E11.3)', 'R', 'Inf')
  call w1('(E12.4)', 'S', '0.1')
  call w1('(1PE12.4)', 'R', '1234.5')
  call w1('(2PE12.4)', 'R', '1234.5')
  call w1('(-1PE12.4)', 'R', '1234.5')
  call w1('(2PE12.4)', 'R', '0.0')
  call w1('(-2PE12.4)', 'R', '1.0')
  call w1('(5PE12.4)', 'R', '1.0')
  call w1('(-4PE12.4)', 'R', '1.0')
  call w1('(1PE10.3)', 'R', '9.9996')
  call w1('(D12.3)', 'R', '0.125')
  call w1('(D9.2)', 'R', '1e-5')
  call w1('(D15.6)', 'R', '-123.456')
  call w1('(ES10.2)', 'R', '0.125')
  call w1('(ES10.2)', 'R', '9.999')
  call w1('(ES10.3)', 'R', '0.0')
  call w1('(ES12.3E3)', 'R', '1.5e-200')
  call w1('(ES8.2)', 'R', '-1.5')
  call w1('(EN12.3)', 'R', '0.0')
  call w1('(EN12.3)', 'R', '999.95')
  call w1('(EN12.3)', 'R', '1234.5')
  call w1('(EN10.2)', 'R', '0.00123')
  call w1('(EN12.3)', 'R', '999999.5')
  call w1('(EN12.3)', 'R', '-0.015')

  ! ------------------------------------------------------------ G
  call w1('(G12.4)', 'R', '0.05')
  call w1('(G12.4)', 'R', '0.09999999')
  call w1('(G12.4)', 'R', '0.1')
  call w1('(G12.4)', 'R', '9999.5')
  call w1('(G12.4)', 'R', '9999.4')
  call w1('(G12.4)', 'R', '99999.0')
  call w1('(G12.4E3)', 'R', '1e200')
  call w1('(G10.3)', 'R', '1.0')
  call w1('(G10.3)', 'R', '2.5')
  call w1('(G12.4)', 'R', '0.0')
  call w1('(G12.4)', 'R', '-0.0')
  call w1('(G14.6)', 'R', '-123.4567')
  call w1('(1PG12.4)', 'R', '1.5')
  call w1('(1PG12.4)', 'R', '1e10')
  call w1('(G8.3)', 'I', '42')
  call w1('(G5.1)', 'A', 'abc')
  call w1('(G10.3)', 'L', 'T')

  ! ------------------------------------------------------------ A and L
  call w1('(A)', 'A', 'abc')
  call w1('(A5)', 'A', 'ab')
  call w1('(A3)', 'A', 'abcde')
  call w1('(A)', 'A', '')
  call w1('(A2)', 'A', '')
  call w1('(A)', 'A', '  pad  ')
  call w1('(L)', 'L', 'T')
  call w1('(L3)', 'L', 'F')
  call w1('(L1)', 'L', 'F')

  ! ------------------------------------------------------------ records, positions, literals
  call clear()
  call add('A', 'Flow')
  call add('A', 'NAME')
  call add('A', 'BUS 1')
  call w('(''Error('',A,''): '',A4,'' invalid at Bus'',A9)')
  call clear()
  call add('A', 'Flow')
  call add('A', 'VOLTAGES')
  call add('A', 'BUS 1 LONG NAME')
  call w('(''Error('',A,''): '',A4,'' invalid at Bus'',A9)')
  call clear()
  call add('A', 'BUS1')
  call add('I', '1')
  call add('I', '-22')
  call add('I', '333')
  call add('R', '1.23456')
  call w('(1X,A9,3(1X,I3),1X,F11.4)')
  call w1('(A,5X)', 'A', 'a')
  call w1('(A,T20)', 'A', 'b')
  call w1('(5X)', 'A', 'unused')
  call clear()
  call w('(5X)')
  call clear()
  call add('A', 'cc')
  call add('A', 'dd')
  call w('(T10,A,T2,A)')
  call clear()
  call add('A', 'abcdef')
  call add('A', 'X')
  call w('(A,TL3,A)')
  call clear()
  call add('A', 'abc')
  call add('A', 'Y')
  call w('(A,TL10,A)')
  call clear()
  call add('A', 'p')
  call add('A', 'q')
  call w('(A,5X,A)')
  call clear()
  call add('A', 'p')
  call add('A', 'q')
  call w('(A,TR3,A)')
  call clear()
  call w('("x",I3,"y")')
  call w1('("x",I3,"y",:,"z",I3)', 'I', '1')
  call w1('("x",I3,"y","z",I3)', 'I', '1')
  call w1('(I3,:,'' end'')', 'I', '1')
  call clear()
  call w('(''a'',I2,:,''b'')')
  call w1('(''it''''s '',A)', 'A', 'x')
  call clear()
  call w('("say ""hi""")')
  call w1('(''x'',A,''y'')', 'A', '"q"')
  call clear()
  call add('A', 'r1')
  call add('A', 'r2')
  call w('(A/A)')
  call clear()
  call w('(2/)')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call w('(I2,/,I2)')
  call clear()
  call add('A', 'a')
  call add('A', 'b')
  call w('(A,//,A)')
  call clear()
  call add('A', 'a')
  call add('A', 'b')
  call w('(A,2/,A)')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call w('(I3)')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call w('(1X,I3/)')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call add('I', '5')
  call add('I', '6')
  call add('I', '7')
  call w('(1X,3I3)')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call add('I', '5')
  call add('I', '6')
  call add('I', '7')
  call add('I', '8')
  call add('I', '9')
  call add('I', '10')
  call w('(I3,2(I2,I3))')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call add('I', '5')
  call add('I', '6')
  call add('I', '7')
  call add('I', '8')
  call add('I', '9')
  call add('I', '10')
  call w('(''hdr'',2(I2),''|'',3(1X,I1),''|'')')
  call clear()
  call add('A', 'x')
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call w('(A,(I2))')
  call clear()
  call add('A', 'a')
  call add('I', '1')
  call add('A', 'b')
  call add('I', '2')
  call add('A', 'c')
  call add('I', '3')
  call w('(2(A1,''='',I1,1X))')
  call clear()
  call add('A', 'a')
  call add('I', '1')
  call add('A', 'b')
  call add('I', '2')
  call add('A', 'c')
  call add('I', '3')
  call w('(''['',2(1X,2(A1,I1)),'']'')')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('R', '3.25')
  call add('R', '-4.5')
  call w('(2I3,2X,2F6.1)')
  call clear()
  call add('I', '5')
  call add('R', '1.5')
  call add('I', '5')
  call add('R', '1.5')
  call w('(SP,I4,F6.2,SS,I4,S,F6.2)')
  call clear()
  call add('R', '1234.5')
  call add('R', '0.5')
  call w('(1P,E12.4,E12.4)')
  call clear()
  call add('R', '1234.5')
  call add('R', '0.5')
  call w('(1PE12.4,F8.3)')
  call clear()
  call add('R', '1234.5')
  call add('R', '0.5')
  call w('(1PE12.4,0P,F8.3)')
  call clear()
  call add('R', '1234.5')
  call add('R', '0.5')
  call add('R', '2.5')
  call w('(1PE12.4)')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call w('(BN,I3,BZ,I3)')
  call w1('(5Hhello,I2)', 'I', '3')
  call w1('( I3 , 2X , I 4 )', 'I', '3')
  call w1('(i3,a)', 'I', '3')
  call clear()
  call add('A', 'a')
  call add('I', '7')
  call w('(A,I3)')
  call clear()
  call add('L', 'T')
  call add('L', 'F')
  call w('(2L2)')


  ! ------------------------------------------------------------ more layouts
  call w1('(E10.0)', 'R', '1.5')
  call w1('(ES10.0)', 'R', '1.5')
  call w1('(D10.0)', 'R', '1.5')
  call w1('(F5.0)', 'R', '1e5')
  call w1('(F0.0)', 'R', '-0.4')
  call w1('(F0.1)', 'R', '1e10')
  call w1('(F7.3)', 'R', '-0.0005')
  call w1('(F7.3)', 'R', '0.0005')
  call w1('(F7.3)', 'R', '0.00049999')
  call w1('(G10.2)', 'R', '0.95')
  call w1('(G10.2)', 'R', '99.5')
  call w1('(G11.3)', 'R', '-0.0995')
  call w1('(I0)', 'K', '3000000000')
  call w1('(I12)', 'K', '-3000000000')
  call w1('(I5)', 'K', '3000000000')
  call w1('(I0)', 'I', '0')
  call w1('(SP,I0)', 'I', '0')
  call w1('(SP,F0.1)', 'R', '0.0')
  call w1('(SP,E10.3)', 'R', '1.0')
  call w1('(A,10X,''|'')', 'A', 'a')
  call clear()
  call add('A', 'abcde')
  call add('A', 'X')
  call w('(A5,T2,A1)')
  call clear()
  call add('A', 'abc')
  call add('A', 'X')
  call w('(A,T6,A)')
  call clear()
  call add('A', 'x')
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call add('I', '5')
  call w('(A,2(I2))')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call w('(3(I2,:,'',''))')
  call clear()
  call add('I', '1')
  call w('(/,I2)')
  call clear()
  call w('(I2,/)')
  call clear()
  call w('(/)')
  call clear()
  call w('()')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call w('(I2,(I3,I4))')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call w('(I2,(I3/))')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call w('(''a'',2(''b'',2(I1,''c'')),''d'')')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call add('I', '3')
  call add('I', '4')
  call w('(2(I1,1X),'' & '')')

  ! ------------------------------------------------------------ pseudo-random reals
  call random_rows(600)

  ! ------------------------------------------------------------ errors
  call w1('(I3)', 'R', '1.5')
  call w1('(F5.2)', 'I', '1')
  call w1('(E10.3)', 'A', 'x')
  call w1('(I3', 'I', '1')
  call w1('(Q5)', 'I', '1')
  call w1('(F10)', 'R', '1.0')
  call w1('(''abc)', 'I', '1')
  call w1('I3', 'I', '1')
  call w1('(2X)', 'I', '1')

  ! ------------------------------------------------------------ list-directed read
  call lr('1 2 3', 'III')
  call lr('1,2,3', 'III')
  call lr(' 1 , 2 ,3 ', 'III')
  call lr('1'//char(9)//'2', 'II')
  call lr('1,,3', 'III')
  call lr('1, ,3', 'III')
  call lr(',2', 'II')
  call lr(' , 2', 'II')
  call lr('1,', 'II')
  call lr('1 ,', 'II')
  call lr('1,,', 'III')
  call lr(' , , ', 'II')
  call lr('1/', 'III')
  call lr('1 2/ 3', 'III')
  call lr('1,/', 'III')
  call lr('/', 'II')
  call lr('1 2', 'III')
  call lr('', 'I')
  call lr('   ', 'I')
  call lr('1 2 3 4', 'II')
  call lr('3*1.5', 'RRR')
  call lr('2*1.5', 'RRR')
  call lr('4*1.5', 'RRR')
  call lr('2*,7', 'III')
  call lr('2* 7', 'III')
  call lr('3*', 'III')
  call lr('1 2*', 'III')
  call lr('2*5/', 'III')
  call lr('1*2', 'I')
  call lr('0*5', 'I')
  call lr('2*''ab cd''', 'AA')
  call lr('''it''''s''', 'A')
  call lr('"say ""hi"""', 'A')
  call lr('''a b'',x', 'AA')
  call lr('''a,b/c'' d', 'AA')
  call lr('abc def', 'AA')
  call lr('abc,def', 'AA')
  call lr('a/b', 'AA')
  call lr('abcdefghijk', 'A')
  call lr('abcdef', 'B')
  call lr('''ab''', 'B')
  call lr('it''s', 'A')
  call lr('123', 'A')
  call lr('12 ab 3.5', 'IAR')
  call lr('1.5', 'I')
  call lr('1e3', 'I')
  call lr('abc', 'I')
  call lr('+5', 'I')
  call lr('-0', 'I')
  call lr('2147483647', 'I')
  call lr('2147483648', 'I')
  call lr('-2147483648', 'I')
  call lr('99999999999', 'I')
  call lr('''5''', 'I')
  call lr('1.5', 'R')
  call lr('1', 'R')
  call lr('-.5e-3', 'R')
  call lr('1.', 'R')
  call lr('.5', 'R')
  call lr('1.5d3', 'R')
  call lr('1.5D-3', 'R')
  call lr('1.5+3', 'R')
  call lr('1.5E', 'R')
  call lr('1.5.5', 'R')
  call lr('.', 'R')
  call lr('-0.0', 'R')
  call lr('0.1', 'R')
  call lr('0.1', 'S')
  call lr('Inf', 'R')
  call lr('-Infinity', 'R')
  call lr('NaN', 'R')
  call lr('1e400', 'R')
  call lr('abc', 'R')
  call lr('T', 'R')
  call lr('T F .true. .F.', 'LLLL')
  call lr('t', 'L')
  call lr('.t', 'L')
  call lr('true', 'L')
  call lr('Txyz', 'L')
  call lr('x', 'L')
  call lr('1', 'L')
  call lr('5 2.5 NAME T', 'IRAL')
  call lr('5,2.5,NAME,T', 'IRAL')
  call lr('BUS1 12 0.95', 'AIR')
  call lr('''BUS 1'' 12 0.95', 'AIR')
  call lr('''BUS 1'',12,,', 'AIR')
  call lr('''unterminated', 'A')
  call lr('1 2 3', 'IRS')


  ! ------------------------------------------------------------ more input
  call lr('ab''cd', 'A')
  call lr('1*', 'I')
  call lr('2*''x'',3', 'AAA')
  call lr('T,F', 'LLLL')
  call lr('.false./', 'LLLL')
  call lr(' 1.5 , -2.5e1 , 3 ', 'RRR')
  call lr('1 2'//char(13), 'II')
  call lr('1 2 / 3 4', 'IIII')
  call lr('''a''''''', 'A')
  call lr('''''', 'A')
  call lr('"it''s"', 'A')
  call lr('1.5x', 'R')
  call lr('1.', 'I')
  call lr('1.5q2', 'R')
  call lr('+.5', 'R')
  call lr('-', 'R')
  call lr('+', 'I')
  call fr('(F5.0)', '1.5', 'R')
  call fr('(F5.3)', '12', 'R')
  call fr('(I5)', '   -0', 'I')
  call fr('(E12.4)', '-1.2345D+03', 'R')
  call fr('(2F5.2)', '1.5  2.5  ', 'RR')
  call fr('(F6.2)', '+ 1.5', 'R')
  call fr('(F8.2)', '1.5e2', 'R')
  call fr('(F8.2)', '1.5q2', 'R')
  call fr('(F4.0)', '1e40', 'S')
  call fr('(F5.2)', '1.5.', 'R')
  call fr('(I3)', ' - ', 'I')
  call fr('(I3)', '1-2', 'I')
  call fr('(I3)', '1 -', 'I')
  call fr('(F6.2)', '1.5  -', 'R')
  call fr('(F8.2)', '1.5E 2', 'R')
  call fr('(F8.2)', '1.5E+', 'R')
  call fr('(F8.2)', '.', 'R')
  call fr('(F8.2)', 'E5', 'R')
  call lr('''ab''c', 'AA')
  call lr('''ab''/', 'AA')
  call fr('(BZ,F3.2)', '48', 'R')
  call fr('(BZ,F6.1)', '6 ', 'R')
  call fr('(BZ,F8.2)', '5E ', 'R')
  call fr('(BZ,F8.2)', '7.3E3 5', 'R')
  call fr('(F12.0)', '1e9999', 'R')
  call fr('(F12.0)', '1e10000', 'R')
  call fr('(F12.2)', '1e10000', 'R')
  call fr('(F12.2)', '1e-9999', 'R')
  call fr('(E4.0)', '7E- 5', 'R')
  call fr('(E4.0)', '7E- ', 'R')
  call fr('(F7.3)', '3-', 'R')
  call fr('(F8.2)', '4D  E', 'R')
  call fr('(I2)', '- 7', 'I')
  call fr('(I2)', '- ', 'I')
  call fr('(I1)', '+7', 'I')

  ! ------------------------------------------------------------ list-directed read of a file
  call ur('1'//char(10)//'2 3', 'III')
  call ur('1'//char(10)//char(10)//'2', 'II')
  call ur('1 2'//char(10)//'3 4', 'II')
  call ur('1/'//char(10)//'2', 'II')
  call ur('1,'//char(10)//'2', 'II')
  call ur('1'//char(10), 'III')
  call ur('2*'//char(10)//'3', 'III')
  call ur('''ab'//char(10)//'cd''', 'A')
  call ur('A'//char(10)//'1 2.5', 'AIR')

  ! ------------------------------------------------------------ formatted read
  call fr('(I5)', '   42', 'I')
  call fr('(I5)', '  4 2', 'I')
  call fr('(I5)', '     ', 'I')
  call fr('(I5)', '', 'I')
  call fr('(I3)', '1.5', 'I')
  call fr('(I5)', ' -17 ', 'I')
  call fr('(I2)', '12345', 'I')
  call fr('(BZ,I5)', '  4 2', 'I')
  call fr('(I5)', 'abc', 'I')
  call fr('(I10)', '9999999999', 'I')
  call fr('(I5)', '+5', 'I')
  call fr('(I5.3)', '   12', 'I')
  call fr('(2I3)', '  1  2', 'II')
  call fr('(I3,I3)', '  1', 'II')
  call fr('(3I2)', '1 2 3', 'III')
  call fr('(F5.2)', '12345', 'R')
  call fr('(F5.2)', '1.5', 'R')
  call fr('(F5.2)', '  1.5', 'R')
  call fr('(F8.2)', '1.5E2', 'R')
  call fr('(F8.2)', '1.5D2', 'R')
  call fr('(F8.2)', '1.5+2', 'R')
  call fr('(F8.2)', '1.5-2', 'R')
  call fr('(F8.2)', '15E1', 'R')
  call fr('(F8.2)', '15-2', 'R')
  call fr('(F5.2)', '     ', 'R')
  call fr('(F6.2)', ' 1 . 5', 'R')
  call fr('(F5.1)', '-.5', 'R')
  call fr('(F5.2)', 'abc', 'R')
  call fr('(F10.3)', '  -12.3456', 'R')
  call fr('(F7.0)', '1e3', 'R')
  call fr('(F5.2)', '-', 'R')
  call fr('(F5.2)', '1,5', 'R')
  call fr('(F8.2)', '1.5 E 2', 'R')
  call fr('(F6.1)', 'Inf', 'R')
  call fr('(F6.1)', 'NaN', 'R')
  call fr('(F6.3)', '1.5e', 'R')
  call fr('(1P,F6.2)', '1.5', 'R')
  call fr('(1P,F6.2)', '150', 'R')
  call fr('(1P,F6.2)', '1.5E1', 'R')
  call fr('(-2P,F6.2)', '1.5', 'R')
  call fr('(BZ,F6.2)', ' 1 5  ', 'R')
  call fr('(E10.3)', '  1.234E+2', 'R')
  call fr('(E10.3)', '    1234', 'R')
  call fr('(D10.3)', '1234', 'R')
  call fr('(G10.3)', '1.5', 'R')
  call fr('(ES10.3)', '  1.5E-3', 'R')
  call fr('(F10.2)', '0.1', 'S')
  call fr('(F10.2)', '1234567891', 'S')
  call fr('(F4.1,F4.1,F4.1)', '1.0 2.0 3.0', 'RRR')
  call fr('(3F4.1)', ' 12  34', 'RRR')
  call fr('(A5)', 'hello world', 'A')
  call fr('(A3)', 'abcdef', 'A')
  call fr('(A10)', 'abcdefghij', 'A')
  call fr('(A)', 'abcdefghij', 'A')
  call fr('(A)', 'ab', 'A')
  call fr('(A5)', 'abcdef', 'B')
  call fr('(A)', 'abcdef', 'B')
  call fr('(A2)', 'abcdef', 'B')
  call fr('(A8,1X,I3,F6.2)', 'BUS 1      12  0.95', 'AIR')
  call fr('(A4,I2)', 'ab', 'AI')
  call fr('(L1)', 'T', 'L')
  call fr('(L3)', ' .F', 'L')
  call fr('(L7)', '.TRUE.', 'L')
  call fr('(L2)', 'x', 'L')
  call fr('(L2)', 'ft', 'L')
  call fr('(4L2)', ' T F t f', 'LLLL')
  call fr('(T3,I2)', 'xx12', 'I')
  call fr('(2X,I2)', '  34', 'I')
  call fr('(I2,TL2,I2)', '12', 'II')
  call fr('(I1,TR2,I1)', '1xx2', 'II')
  call fr('(T5,I1,T1,I1)', '1xxx5', 'II')
  call fr('(A2,1X,A2)', 'ab cd', 'AA')
  call fr('(T60,I5)', repeat(' ', 59) // '  123', 'I')
  call fr('(T60,I5)', 'short', 'I')
  call fr('(I2/I2)', '12', 'II')
  call fr('(I2)', '1234', 'II')
  call fr('(I2,:,I2)', '1234', 'I')
  call fr('(F5.2)', '12345', 'I')
  call fr('(I5)', '   12', 'R')
  call fr('(I5', '   12', 'I')
  call fr('(''ab'',I2)', 'ab12', 'I')
  call fr('(G5.0)', '   12', 'I')
  call fr('(G5.1)', 'abcde', 'A')
  call fr('(G5.1)', '   .T', 'L')

  ! ------------------------------------------------------------ list-directed write
  call clear()
  call wl()
  call wl1('I', '0')
  call wl1('I', '42')
  call wl1('I', '-42')
  call wl1('I', '2147483647')
  call wl1('I', '-2147483648')
  call wl1('K', '3000000000')
  call wl1('K', '-3000000000')
  call wl1('R', '0.0')
  call wl1('R', '-0.0')
  call wl1('R', '1.0')
  call wl1('R', '-1.0')
  call wl1('R', '0.1')
  call wl1('R', '0.5')
  call wl1('R', '1.5')
  call wl1('R', '100.0')
  call wl1('R', '123456789.0')
  call wl1('R', '0.09999')
  call wl1('R', '0.099999999999999999')
  call wl1('R', '1e-5')
  call wl1('R', '-1.234e-5')
  call wl1('R', '1e15')
  call wl1('R', '1e16')
  call wl1('R', '9999999999999998.0')
  call wl1('R', '1e17')
  call wl1('R', '1e100')
  call wl1('R', '-1e100')
  call wl1('R', '1e-100')
  call wl1('R', '1e300')
  call wl1('R', '4.9e-324')
  call wl1('R', '3.14159265358979')
  call wl1('R', '0.95')
  call wl1('R', '2.5')
  call wl1('R', 'Inf')
  call wl1('R', '-Inf')
  call wl1('R', 'NaN')
  call wl1('S', '0.0')
  call wl1('S', '1.5')
  call wl1('S', '0.1')
  call wl1('S', '-2.5')
  call wl1('S', '1e-5')
  call wl1('S', '1e8')
  call wl1('S', '1e9')
  call wl1('S', '1e10')
  call wl1('S', '123456.7')
  call wl1('S', '3e38')
  call wl1('S', 'NaN')
  call wl1('A', 'abc')
  call wl1('A', '')
  call wl1('A', ' pad ')
  call wl1('A', 'it''s')
  call wl1('L', 'T')
  call wl1('L', 'F')
  call clear()
  call add('I', '1')
  call add('I', '2')
  call wl()
  call clear()
  call add('R', '1.0')
  call add('R', '2.0')
  call wl()
  call clear()
  call add('S', '1.0')
  call add('S', '2.0')
  call wl()
  call clear()
  call add('A', 'a')
  call add('A', 'b')
  call wl()
  call clear()
  call add('A', 'a')
  call add('A', 'b')
  call add('A', 'c')
  call wl()
  call clear()
  call add('A', 'Bus')
  call add('I', '7')
  call add('A', 'ok')
  call wl()
  call clear()
  call add('A', 'x')
  call add('I', '7')
  call wl()
  call clear()
  call add('I', '7')
  call add('A', 'x')
  call wl()
  call clear()
  call add('A', 'x')
  call add('R', '1.5')
  call wl()
  call clear()
  call add('R', '1.5')
  call add('A', 'x')
  call wl()
  call clear()
  call add('L', 'T')
  call add('L', 'F')
  call wl()
  call clear()
  call add('L', 'T')
  call add('A', 'x')
  call wl()
  call clear()
  call add('A', 'x')
  call add('L', 'T')
  call wl()
  call clear()
  call add('I', '3')
  call add('R', '-0.5')
  call wl()
  call clear()
  call add('R', '-0.5')
  call add('I', '3')
  call wl()
  call clear()
  call add('I', '3')
  call add('S', '0.5')
  call wl()
  call clear()
  call add('I', '5')
  call add('R', '2.5')
  call add('A', 'NAME')
  call add('L', 'T')
  call wl()

  ! ------------------------------------------------------------ binary files
  call binary_rows()
end program rt_golden_gen
