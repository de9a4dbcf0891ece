! Prints the golden table of the run-time layer tests: what this Fortran
! compiler's run time writes and reads for each case.
!
! One row per case, fields separated by tabs; in every field a backslash,
! tab and newline are written as \\, \t and \n. Texts are enclosed in [ ].
!   W   format  status  [records joined by \n]  items...
!   R   format  [record]  status  targets...
!   L   [text]  status  targets...          (list-directed read of one record)
!   U   [lines joined by \n]  status  targets...  (list-directed read of a file)
!   LW  [record]  items...                   (list-directed write)
! status: 0, -1 (end of data) or + (an error). Items: I:n (32-bit integer),
! R:x (double), S:x (single), A:[text], L:T|F. Targets give their value after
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
end program rt_golden_gen
